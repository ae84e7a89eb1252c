-- timed.lua PROGRAM REPORT [STEPS]: runs the program twice, and writes the result and the processor time in seconds of
-- the second run into the report. A program that stands for a block is told the number of steps of its model.
local program = assert(loadfile(arg[1]))
local steps = tonumber(arg[3] or "1")
program(steps)
local begin = os.clock()
local result = program(steps)
local seconds = os.clock() - begin
local report <close> = assert(io.open(arg[2], "w"))
report:write(string.format("%.17g %.9f\n", result, seconds))
