# The contour as programmed, and the way that the centre of the cutter travels round it.
set title "Cutter radius compensation: G42 with a radius of 4 mm"
set size ratio -1
set xlabel "x / mm"
set ylabel "y / mm"
set offsets 5, 5, 5, 5
set key right top
cutting(run) = column(run) > 0 && column("z") < 0 ? column("y") : NaN
plot data using "x":(cutting("programmed")) title "programmed", \
    data using "x":(cutting("compensated")) title "travelled"
