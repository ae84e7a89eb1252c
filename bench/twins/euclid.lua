-- The twin of euclid.qor.
local steps = ...
local seed, total = 1, 0

local function main()
    local s, gcds = seed, total
    for k = 0, 31 do
        s = (s * 1103 + 12345) % 65521
        local a = s * 30011 + k
        s = (s * 1103 + 12345) % 65521
        local b = s * 29989 + 1
        while b ~= 0 do
            a, b = b, a % b
        end
        gcds = gcds + a
    end
    seed, total = s, gcds
    return gcds
end

local result
for _ = 1, steps do result = main() end
return result
