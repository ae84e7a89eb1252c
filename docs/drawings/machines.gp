# One machine of qormachines: `data` and `labels` are its files, `picture` the PNG, `heading` its title, and `plane`
# is 1 for a machine that works in the x-y plane, 0 for one drawn in space.
set terminal pngcairo size 900, 760 font "sans,10" noenhanced
set output picture
set title heading
set border linecolor rgb "#606060"
set grid linecolor rgb "#e0e0e0"
set tics nomirror
set key below
set linetype 1 linewidth 3 linecolor rgb "#0072b2" pointtype 7 pointsize 1.2
set linetype 2 linewidth 3 linecolor rgb "#d55e00" pointtype 7 pointsize 1.2
set linetype 3 linewidth 2 linecolor rgb "#009e73" dashtype 2 pointtype 6 pointsize 1
set linetype 4 linewidth 5 linecolor rgb "#404040"
load labels
set xlabel "x"
set ylabel "y"
if (plane) {
    set size ratio -1
    plot data index 3 with lines lt 4 title "fixed", \
         data index 0 with linespoints lt 1 title firstPose, \
         data index 1 with linespoints lt 2 title "a second pose", \
         data index 2 with linespoints lt 3 title otherTitle
} else {
    set zlabel "z" rotate parallel
    set view equal xyz
    set view 62, 35, 1.1
    set xyplane at 0
    splot data index 3 with lines lt 4 title "fixed", \
          data index 0 with linespoints lt 1 title firstPose, \
          data index 1 with linespoints lt 2 title "a second pose", \
          data index 2 with linespoints lt 3 title otherTitle
}
