# The tool's path from above and from the side, and the joint angles that make it.
set multiplot title "A six-axis arm draws a straight line"
set size 0.5, 0.42
set xlabel "y / mm"
do for [view = 0:1] {
    coordinate = word("x z", view + 1)
    set origin 0.5 * view, 0.53
    set ylabel coordinate . " / mm"
    plot data using "y":coordinate notitle
}

set size 1, 0.53
set origin 0, 0
set autoscale xfix
set xlabel "time / s"
set ylabel "joint angle / degrees"
set key outside right
plot for [joint in "base shoulder elbow forearm wrist tool"] data using "t":joint title joint
unset multiplot
