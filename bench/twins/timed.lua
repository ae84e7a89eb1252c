-- timed.lua PROGRAM REPORT [STEPS]: runs the program, and writes its result and its time in seconds into the report.
-- A program that stands for a block is told the number of steps of its model.
local program = assert(loadfile(arg[1]))
local steps = tonumber(arg[3] or "1")
local begin = os.clock()
local result = program(steps)
local seconds = os.clock() - begin
local report <close> = assert(io.open(arg[2], "w"))
report:write(string.format("%.17g %.9f\n", result, seconds))
