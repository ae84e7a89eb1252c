-- The twin of xorshift.qor, with the state kept unsigned in 32 bits.
local steps = ...
local state, total = 123456789, 0

local function main()
    local x, bits = state, total
    for _ = 1, 200 do
        x = (x ~ (x << 13)) & 0xFFFFFFFF
        x = x ~ (x >> 17)
        x = (x ~ (x << 5)) & 0xFFFFFFFF
        bits = bits + (x & 1023)
    end
    state, total = x, bits
    return bits
end

local result
for _ = 1, steps do result = main() end
return result
