G1.0 X1.5E2 Y-.5 Z+3. F600.
X 1 E2 Y2e-1 (E2 is a word of its own)
N20.00 G0.000 T2. S1200.0 X0
G91 X.5 Y5.A-0.0
