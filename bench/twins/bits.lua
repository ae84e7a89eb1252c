-- The twin of bits.qor.
local s, bits = 1, 0
for i = 0, 199999 do
    s = (s * 1103 + 12345) % 65521
    local x = s * 30011 + i
    while x ~= 0 do
        x = x & (x - 1)
        bits = bits + 1
    end
end
return bits
