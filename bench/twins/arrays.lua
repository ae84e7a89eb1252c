-- The twin of arrays.qor.
local N <const> = 1000
local TAPS <const> = 16
local ORDER <const> = 24

local function filter(signal, taps, filtered)
    local total = 0.0
    for i = TAPS + 1, N do
        local value = 0.0
        for k = 1, TAPS do
            value = value + taps[k] * signal[i - k + 1]
        end
        filtered[i] = value
        total = total + value
    end
    return total
end

local function traceOfProduct(a, b)
    local trace = 0.0
    for i = 1, ORDER do
        local row = a[i]
        for j = 1, ORDER do
            local value = 0.0
            for k = 1, ORDER do
                value = value + row[k] * b[k][j]
            end
            if i == j then trace = trace + value end
        end
    end
    return trace
end

local function relax(x, towards)
    for i = 1, N do
        x[i] = x[i] + 0.01 * (towards[i] - x[i])
    end
end

local signal, filtered, taps, a, b = {}, {}, {}, {}, {}
for i = 0, N - 1 do
    signal[i + 1] = i % 17 * 0.25
    filtered[i + 1] = 0.0
end
for i = 0, TAPS - 1 do taps[i + 1] = 1.0 / (i + 4) end
for i = 0, ORDER - 1 do
    a[i + 1], b[i + 1] = {}, {}
    for j = 0, ORDER - 1 do
        a[i + 1][j + 1] = i - 0.5 * j
        b[i + 1][j + 1] = 1.0 / (1 + i + j)
    end
end
local result = 0.0
for _ = 1, 100 do
    result = result + (filter(signal, taps, filtered) + traceOfProduct(a, b))
    relax(signal, filtered)
end
return result
