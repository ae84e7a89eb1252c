-- The twin of sieve.qor.
local n, count, flags = 4000, 0, {}
for _ = 0, 199 do
    for i = 2, n - 1 do flags[i] = 1 end
    local i = 2
    while i * i < n do
        if flags[i] ~= 0 then
            for j = i * i, n - 1, i do flags[j] = 0 end
        end
        i = i + 1
    end
    for k = 2, n - 1 do count = count + flags[k] end
end
return count
