-- The twin of bubble.qor.
local n, v, s, total = 300, {}, 0.5, 0.0
for _ = 0, 9 do
    for i = 0, n - 1 do
        s = s * 3.7 * (1.0 - s)
        v[i] = s
    end
    for i = 0, n - 2 do
        for j = 0, n - 2 - i do
            if v[j] > v[j + 1] then v[j], v[j + 1] = v[j + 1], v[j] end
        end
    end
    for i = 0, n - 1 do total = total + v[i] * i end
end
return total
