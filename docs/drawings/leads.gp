# The square of leads.toml as programmed, and the way that the centre of the cutter travels, leads included.
set title "Cutter radius compensation: the lead-in and the lead-out of G42, with a radius of 6"
set size ratio -1
set xlabel "x / mm"
set ylabel "y / mm"
set offsets 5, 5, 5, 5
set key center center
set label "start and end" at -25, -20 offset 0.8, -0.9
set label "lead-in: not offset; it ends where it meets the offset path" at -3, -13
set label "lead-out: the last side ends square to its end, then G40 leaves" at 2, 5
set arrow from 1.5, 4.5 to -5.5, 0.5 linecolor rgb "#606060"
set arrow from -3.5, -12.5 to -14, -11 linecolor rgb "#606060"
set label "an outside corner: an arc of the cutter's radius" at 52, 52 right
running(run) = column(run) > 0 ? column("y") : NaN
plot data using "x":(running("programmed")) title "programmed", \
    data using "x":(running("compensated")) title "travelled by the cutter's centre"
