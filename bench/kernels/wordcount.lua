-- wordcount: strings and a hash table written in the program. Size: N (words).
local N = 400000
local MODULUS = 16777213

local seed = 42
local function rnd(n)
  seed = (seed * 16807) % 2147483647
  return seed % n
end

local function nextWord()
  local len = 1 + rnd(3) + rnd(4)
  local w = ""
  for _ = 1, len do w = w .. string.char(97 + rnd(12)) end
  return w
end

local HashTable = {}
HashTable.__index = HashTable

function HashTable.new(capacity)
  local buckets = {}
  for i = 1, capacity do buckets[i] = false end
  return setmetatable({ buckets = buckets, size = capacity, count = 0 }, HashTable)
end

function HashTable.hash(s)
  local h = 0
  for i = 1, #s do h = (h * 31 + s:byte(i)) % MODULUS end
  return h
end

function HashTable:grow()
  local old, oldSize = self.buckets, self.size
  local size = oldSize * 2
  local buckets = {}
  for i = 1, size do buckets[i] = false end
  for i = 1, oldSize do
    local e = old[i]
    while e do
      local nxt = e.next
      local b = e.hash % size + 1
      e.next = buckets[b]
      buckets[b] = e
      e = nxt
    end
  end
  self.buckets, self.size = buckets, size
end

function HashTable:find(s)
  local e = self.buckets[HashTable.hash(s) % self.size + 1]
  while e do
    if e.key == s then return e end
    e = e.next
  end
  return nil
end

function HashTable:add(s)
  local h = HashTable.hash(s)
  local b = h % self.size + 1
  local buckets = self.buckets
  local e = buckets[b]
  while e do
    if e.key == s then
      e.count = e.count + 1
      return
    end
    e = e.next
  end
  buckets[b] = { key = s, hash = h, count = 1, next = buckets[b] }
  self.count = self.count + 1
  if self.count > self.size then self:grow() end
end

local table = HashTable.new(16)
for _ = 1, N do table:add(nextWord()) end

local best, checksum = nil, 0
for i = 1, table.size do
  local e = table.buckets[i]
  while e do
    checksum = (checksum * 31 + e.count * #e.key) % 1000003
    if best == nil or e.count > best.count or (e.count == best.count and e.key < best.key) then best = e end
    e = e.next
  end
end

local hits = 0
for _ = 1, N // 2 do
  local e = table:find(nextWord())
  if e then hits = hits + e.count end
end

print(string.format("distinct %d, buckets %d, most frequent %s %d, checksum %d, hits %d",
  table.count, table.size, best.key, best.count, checksum, hits))
