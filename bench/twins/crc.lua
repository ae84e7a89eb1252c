-- The twin of crc.qor. Lua's integers have 64 bits, so the register is kept unsigned, in 32.
local steps = ...
local crc, telegrams = 0xFFFFFFFF, 0

local function main()
    local c = crc
    for i = 0, 63 do
        c = c ~ ((telegrams + 7 * i) & 255)
        for _ = 1, 8 do
            if c & 1 ~= 0 then
                c = (c >> 1) ~ 0xEDB88320
            else
                c = c >> 1
            end
        end
    end
    telegrams = telegrams + 1
    crc = c
    return c >= 0x80000000 and c - 0x100000000 or c
end

local result
for _ = 1, steps do result = main() end
return result
