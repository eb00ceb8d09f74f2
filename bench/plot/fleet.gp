# The fleet comparison against the number of hosts, from the data file that
# bench/fleet/summary.py --figures appends to (a line a kind of task and
# run, or the least and the most of several runs):
#   gnuplot -e "data='fleet.dat'; output='fleet.svg'" bench/plot/fleet.gp
# A point is the middle of the least and the most, its bar spans them; the
# line joins the means at each number of hosts.
set terminal svg size 1020,400 dynamic font "sans,13" background "white"
set output output
set xlabel "hosts"
set ylabel "median time a task (s)"
stats data using 1 nooutput
set xrange [0:STATS_max * 1.1]
set yrange [0:*]
set grid xtics ytics lc rgb "#dddddd"
set key top left Left reverse
# The lines by kind, then by hosts: a line of another kind between two of
# one kind would break its curve.
sorted = "< LC_ALL=C sort -k2,2 -k1,1n '" . data . "'"
# The column of kind k, else undefined (no point).
of(k, c) = strcol(2) eq k ? column(c) : 1/0
middle(k, c) = (of(k, c) + of(k, c + 1)) / 2
set multiplot layout 1,3 title "The configure module beside the command running the tool, on a fleet"
do for [panel in "3 5 7"] {
    c = int(panel)
    set title (c == 3 ? "wall time" : c == 5 ? "the hosts' CPU time" : "the controller's CPU time")
    plot sorted using 1:(middle("module", c)):(of("module", c)):(of("module", c + 1)) \
             title "module, configuring" with yerrorbars pt 7 lc rgb "#d95f02", \
         sorted using 1:(middle("module", c)) smooth unique notitle with lines lw 2 lc rgb "#d95f02", \
         sorted using 1:(middle("command", c)):(of("command", c)):(of("command", c + 1)) \
             title "command" with yerrorbars pt 5 lc rgb "#7570b3", \
         sorted using 1:(middle("command", c)) smooth unique notitle with lines lw 2 lc rgb "#7570b3", \
         sorted using 1:(middle("converged", c)):(of("converged", c)):(of("converged", c + 1)) \
             title "module, converged" with yerrorbars pt 9 lc rgb "#1b9e77", \
         sorted using 1:(middle("converged", c)) smooth unique notitle with lines lw 2 lc rgb "#1b9e77"
    unset key
}
unset multiplot
