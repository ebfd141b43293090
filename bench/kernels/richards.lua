-- richards: object-heavy kernel, an operating-system task scheduler. Size: N (rounds).
local N = 100
local COUNT = 1000
local DATA_SIZE = 4

local ID_IDLE, ID_WORKER, ID_HANDLER_A, ID_HANDLER_B, ID_DEVICE_A, ID_DEVICE_B = 0, 1, 2, 3, 4, 5
local KIND_DEVICE, KIND_WORK = 0, 1
local STATE_RUNNING, STATE_RUNNABLE, STATE_SUSPENDED, STATE_HELD, STATE_SUSPENDED_RUNNABLE = 0, 1, 2, 4, 3

local Packet = {}
Packet.__index = Packet

function Packet.new(link, id, kind)
  return setmetatable({ link = link, allNext = false, id = id, kind = kind, a1 = 0, a2 = { 0, 0, 0, 0 } }, Packet)
end

function Packet:addTo(queue)
  self.link = nil
  if queue == nil then return self end
  local nxt = queue
  while nxt.link ~= nil do nxt = nxt.link end
  nxt.link = self
  return queue
end

local IdleTask = {}
IdleTask.__index = IdleTask
function IdleTask.new(scheduler, v1, count)
  return setmetatable({ scheduler = scheduler, v1 = v1, left = count }, IdleTask)
end
function IdleTask:run(packet)
  self.left = self.left - 1
  if self.left == 0 then return self.scheduler:holdCurrent() end
  if self.v1 & 1 == 0 then
    self.v1 = self.v1 >> 1
    return self.scheduler:release(ID_DEVICE_A)
  else
    self.v1 = (self.v1 >> 1) ~ 0xD008
    return self.scheduler:release(ID_DEVICE_B)
  end
end

local DeviceTask = {}
DeviceTask.__index = DeviceTask
function DeviceTask.new(scheduler)
  return setmetatable({ scheduler = scheduler, pending = nil }, DeviceTask)
end
function DeviceTask:run(packet)
  if packet == nil then
    local p = self.pending
    if p == nil then return self.scheduler:suspendCurrent() end
    self.pending = nil
    return self.scheduler:queue(p)
  else
    self.pending = packet
    return self.scheduler:holdCurrent()
  end
end

local WorkerTask = {}
WorkerTask.__index = WorkerTask
function WorkerTask.new(scheduler, dest, data)
  return setmetatable({ scheduler = scheduler, dest = dest, data = data }, WorkerTask)
end
function WorkerTask:run(packet)
  if packet == nil then return self.scheduler:suspendCurrent() end
  if self.dest == ID_HANDLER_A then self.dest = ID_HANDLER_B else self.dest = ID_HANDLER_A end
  packet.id = self.dest
  packet.a1 = 0
  local a2, data = packet.a2, self.data
  for i = 1, DATA_SIZE do
    data = data + 1
    if data > 26 then data = 1 end
    a2[i] = data
  end
  self.data = data
  return self.scheduler:queue(packet)
end

local HandlerTask = {}
HandlerTask.__index = HandlerTask
function HandlerTask.new(scheduler)
  return setmetatable({ scheduler = scheduler, workQueue = nil, deviceQueue = nil }, HandlerTask)
end
function HandlerTask:run(packet)
  if packet ~= nil then
    if packet.kind == KIND_WORK then
      self.workQueue = packet:addTo(self.workQueue)
    else
      self.deviceQueue = packet:addTo(self.deviceQueue)
    end
  end
  local work = self.workQueue
  if work ~= nil then
    local n = work.a1
    if n < DATA_SIZE then
      local v = self.deviceQueue
      if v ~= nil then
        self.deviceQueue = v.link
        v.a1 = work.a2[n + 1]
        work.a1 = n + 1
        return self.scheduler:queue(v)
      end
    else
      self.workQueue = work.link
      return self.scheduler:queue(work)
    end
  end
  return self.scheduler:suspendCurrent()
end

local Tcb = {}
Tcb.__index = Tcb
function Tcb.new(link, id, priority, queue, task)
  return setmetatable({
    link = link, id = id, priority = priority, queue = queue, task = task,
    state = queue == nil and STATE_SUSPENDED or STATE_SUSPENDED_RUNNABLE,
  }, Tcb)
end
function Tcb:isHeldOrSuspended()
  return self.state & STATE_HELD ~= 0 or self.state == STATE_SUSPENDED
end
function Tcb:run()
  local packet = nil
  if self.state == STATE_SUSPENDED_RUNNABLE then
    packet = self.queue
    self.queue = packet.link
    self.state = self.queue == nil and STATE_RUNNING or STATE_RUNNABLE
  end
  return self.task:run(packet)
end
function Tcb:checkPriorityAdd(current, packet)
  if self.queue == nil then
    self.queue = packet
    self.state = self.state | STATE_RUNNABLE
    if self.priority > current.priority then return self end
  else
    self.queue = packet:addTo(self.queue)
  end
  return current
end

local Scheduler = {}
Scheduler.__index = Scheduler
function Scheduler.new()
  return setmetatable({ queueCount = 0, holdCount = 0, currentId = 0, blocks = {}, list = nil, current = nil, packets = nil }, Scheduler)
end
function Scheduler:newPacket(link, id, kind)
  local p = Packet.new(link, id, kind)
  p.allNext = self.packets
  self.packets = p
  return p
end
function Scheduler:addTask(id, priority, queue, task)
  local t = Tcb.new(self.list, id, priority, queue, task)
  self.current = t
  self.list = t
  self.blocks[id] = t
end
function Scheduler:schedule()
  local t = self.list
  self.current = t
  while t ~= nil do
    if t:isHeldOrSuspended() then
      t = t.link
    else
      self.currentId = t.id
      t = t:run()
    end
    self.current = t
  end
end
function Scheduler:release(id)
  local t = self.blocks[id]
  if t == nil then return t end
  t.state = t.state & ~STATE_HELD
  if t.priority > self.current.priority then return t end
  return self.current
end
function Scheduler:holdCurrent()
  self.holdCount = self.holdCount + 1
  local c = self.current
  c.state = c.state | STATE_HELD
  return c.link
end
function Scheduler:suspendCurrent()
  local c = self.current
  c.state = c.state | STATE_SUSPENDED
  return c
end
function Scheduler:queue(packet)
  local t = self.blocks[packet.id]
  if t == nil then return t end
  self.queueCount = self.queueCount + 1
  packet.link = nil
  packet.id = self.currentId
  return t:checkPriorityAdd(self.current, packet)
end

local function runOnce(checksum)
  local s = Scheduler.new()
  s:addTask(ID_IDLE, 0, nil, IdleTask.new(s, 1, COUNT))
  s.current.state = STATE_RUNNING
  local queue = s:newPacket(nil, ID_WORKER, KIND_WORK)
  queue = s:newPacket(queue, ID_WORKER, KIND_WORK)
  s:addTask(ID_WORKER, 1000, queue, WorkerTask.new(s, ID_HANDLER_A, 0))
  queue = s:newPacket(nil, ID_DEVICE_A, KIND_DEVICE)
  queue = s:newPacket(queue, ID_DEVICE_A, KIND_DEVICE)
  queue = s:newPacket(queue, ID_DEVICE_A, KIND_DEVICE)
  s:addTask(ID_HANDLER_A, 2000, queue, HandlerTask.new(s))
  queue = s:newPacket(nil, ID_DEVICE_B, KIND_DEVICE)
  queue = s:newPacket(queue, ID_DEVICE_B, KIND_DEVICE)
  queue = s:newPacket(queue, ID_DEVICE_B, KIND_DEVICE)
  s:addTask(ID_HANDLER_B, 3000, queue, HandlerTask.new(s))
  s:addTask(ID_DEVICE_A, 4000, nil, DeviceTask.new(s))
  s:addTask(ID_DEVICE_B, 5000, nil, DeviceTask.new(s))
  s:schedule()
  local p = s.packets
  while p do
    checksum = (checksum * 7 + p.id * 5 + p.a1) % 1000003
    for i = 1, DATA_SIZE do checksum = (checksum + p.a2[i]) % 1000003 end
    p = p.allNext
  end
  return s.queueCount, s.holdCount, checksum
end

local queued, held, checksum = 0, 0, 0
for _ = 1, N do
  local q, h
  q, h, checksum = runOnce(checksum)
  queued = queued + q
  held = held + h
end
print(string.format("queue count %d, hold count %d, checksum %d", queued, held, checksum))
