(A square, milled counterclockwise with the cutter outside: the lead-in from below left, the lead-out back to it)
N10 G21 G90 G54 M3 S6000
N20 G0 X-25 Y-20
N30 G42 D1 G1 X0 Y0 F1800 (lead-in)
N40 X50
N50 Y40
N60 X0
N70 Y0
N80 G40 X-25 Y-20 (lead-out)
N90 M30
