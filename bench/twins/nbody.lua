-- The twin of nbody.qor.
local n = 5
local x, y, z, vx, vy, vz, m = {}, {}, {}, {}, {}, {}, {}
local sqrt = math.sqrt

local function advance(dt)
    for i = 0, n - 1 do
        for j = i + 1, n - 1 do
            local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            local d2 = dx * dx + dy * dy + dz * dz
            local mag = dt / (d2 * sqrt(d2))
            vx[i] = vx[i] - dx * m[j] * mag
            vy[i] = vy[i] - dy * m[j] * mag
            vz[i] = vz[i] - dz * m[j] * mag
            vx[j] = vx[j] + dx * m[i] * mag
            vy[j] = vy[j] + dy * m[i] * mag
            vz[j] = vz[j] + dz * m[i] * mag
        end
    end
    for i = 0, n - 1 do
        x[i] = x[i] + dt * vx[i]
        y[i] = y[i] + dt * vy[i]
        z[i] = z[i] + dt * vz[i]
    end
end

local function energy()
    local e = 0.0
    for i = 0, n - 1 do
        e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
        for j = i + 1, n - 1 do
            local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            e = e - m[i] * m[j] / sqrt(dx * dx + dy * dy + dz * dz)
        end
    end
    return e
end

for i = 0, n - 1 do
    x[i] = 2.0 * i
    y[i] = 0.5 * i * i - 1.0
    z[i] = 0.1 * i
    vx[i] = 0.01 * (i - 2)
    vy[i] = 0.3 - 0.1 * i
    vz[i] = 0.0
    m[i] = 1.0 + 0.1 * i
end
for _ = 1, 50000 do advance(0.001) end
return energy()
