-- The twin of integers.qor.
local LIMIT <const> = 20000

local function collatzSteps()
    local steps = 0
    for start = 1, 5999 do
        local n = start
        while n ~= 1 do
            if n % 2 == 0 then n = n // 2 else n = 3 * n + 1 end
            steps = steps + 1
        end
    end
    return steps
end

local function countPrimes(isComposite)
    local count = 0
    for i = 1, LIMIT - 1 do isComposite[i] = 0 end
    for i = 2, LIMIT - 1 do
        if isComposite[i] == 0 then
            count = count + 1
            for j = 2 * i, LIMIT - 1, i do isComposite[j] = 1 end
        end
    end
    return count
end

local function walk()
    local state, place = 1, 0
    for _ = 1, 400000 do
        state = (state * 1103 + 12345) % 65521
        if state & 3 == 0 and place < 1000 then
            place = place + 2
        elseif state > 40000 then
            place = place - 1
        end
    end
    return place
end

local isComposite = {}
local result = collatzSteps() + walk()
for _ = 1, 15 do result = result + countPrimes(isComposite) end
return result
