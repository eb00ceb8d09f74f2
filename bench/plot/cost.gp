# The cost against the declaration's size, from the data file of cost.py:
#   gnuplot -e "data='cost.dat'; output='cost.svg'" bench/plot/cost.gp
set terminal svg size 760,480 dynamic font "sans,13" background "white"
set output output
set datafile missing "-"
set logscale xy
set xlabel "declaration"
set ylabel "median time (ms)"
set format y "10^{%L}"
set xtics ("100 B" 100, "1 KiB" 1024, "64 KiB" 65536, "1 MiB" 1048576, "16 MiB" 16777216)
set xrange [70:24000000]
set grid xtics ytics lc rgb "#dddddd"
set key top left Left reverse
set title "One declaration: the library and its floor per call, the tool per process"
plot data using 1:3 title "configureClient (CPU per call)" with linespoints lw 2 pt 7 lc rgb "#1b9e77", \
     data using 1:4 title "its floor, mbstowcs+wcstombs (CPU per call)" with linespoints lw 2 pt 5 lc rgb "#7570b3", \
     data using 1:5 title "the library in a process of its own (wall)" with linespoints lw 2 pt 9 lc rgb "#66a61e", \
     data using 1:6 title "cvclientcfg configure (wall)" with linespoints lw 2 pt 11 lc rgb "#d95f02", \
     data using 1:7 title "cvclientcfg --json configure (wall)" with linespoints lw 2 pt 13 lc rgb "#e7298a"
