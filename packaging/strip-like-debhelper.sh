#!/bin/sh
# The strip of a packaging build (CMAKE_STRIP, run by cpack on the library
# and the tool), as Debian's dh_strip does it: the symbol tables go, and so
# do the compilers' identification strings (.comment, .note), which no
# program reads; the dynamic symbols and the build ID stay.
exec strip --remove-section=.comment --remove-section=.note "$@"
