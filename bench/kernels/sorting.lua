-- sorting: a quicksort and a comparator sort of integers. Size: N (elements).
local N = 1000000

local seed = 7
local function rnd()
  seed = (seed * 16807) % 2147483647
  return seed
end

local function quickSort(a, lo, hi)
  while lo < hi do
    local pivot = a[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while a[i] < pivot do i = i + 1 end
      while a[j] > pivot do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quickSort(a, lo, j)
      lo = i
    else
      quickSort(a, i, hi)
      hi = j
    end
  end
end

local function byLastDigits(l, r)
  local d = l % 1000 - r % 1000
  if d == 0 then d = l - r end
  return d
end

local function report(name, a, ordered)
  local checksum = 0
  for i = 1, #a do checksum = (checksum * 31 + a[i]) % 1000003 end
  return string.format("%s: ordered %s, checksum %d, first %d, last %d", name, ordered and "True" or "False",
    checksum, a[1], a[#a])
end

local a, b = {}, {}
for i = 1, N do
  a[i] = rnd() % 1000000
  b[i] = a[i]
end

quickSort(a, 1, #a)
local ordered = true
for i = 2, #a do
  if a[i - 1] > a[i] then ordered = false end
end
print(report("quicksort", a, ordered))

table.sort(b, function(l, r) return byLastDigits(l, r) < 0 end)
ordered = true
for i = 2, #b do
  if byLastDigits(b[i - 1], b[i]) > 0 then ordered = false end
end
print(report("comparator sort", b, ordered))
