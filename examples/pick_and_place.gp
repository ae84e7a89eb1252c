# The axis under the targets that the script gives it, and the state of the script.
set multiplot layout 3, 1 margins 0.11, 0.98, 0.07, 0.94 spacing 0, 0.05 title "A script sequences an axis"
set autoscale xfix
set offsets 0, 0, graph 0.05, graph 0.05
set format x ""

set ylabel "position"
plot data using "t":"target" linetype 2 title "target", data using "t":"position" linetype 1 title "axis"

unset key
set ylabel "velocity"
plot data using "t":"velocity" linetype 1

unset ylabel
set ytics ("powering" 0, "moving" 1, "dwelling" 2, "finished" 3, "failed" 4)
set yrange [-0.2:4.2]
set format x "%g"
set xlabel "time / s"
plot data using "t":"state" linetype 3
unset multiplot
