-- The twin of calls.qor.
local function fibonacci(n)
    if n < 2 then return n end
    return fibonacci(n - 1) + fibonacci(n - 2)
end

local function limited(x, low, high)
    if x < low then return low end
    if x > high then return high end
    return x
end

local total = 0.0
for i = 0, 499999 do
    total = total + limited(i * 0.001, 100.0, 400.0)
end
return total + fibonacci(27)
