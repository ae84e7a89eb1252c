-- timed.lua PROGRAM REPORT: runs the program, and writes its result and its time in seconds into the report.
local program = assert(loadfile(arg[1]))
local begin = os.clock()
local result = program()
local seconds = os.clock() - begin
local report <close> = assert(io.open(arg[2], "w"))
report:write(string.format("%.17g %.9f\n", result, seconds))
