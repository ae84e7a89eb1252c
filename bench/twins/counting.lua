-- The twin of counting.qor.
local steps = ...
local turns = 0

local function main()
    for _ = 0, 999 do
    end
    turns = turns + 1000
    return turns
end

local result
for _ = 1, steps do result = main() end
return result
