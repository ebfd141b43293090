// richards: object-heavy kernel, an operating-system task scheduler. Size: N (rounds).
'use strict';
const N = 100;
const COUNT = 1000;
const DATA_SIZE = 4;

const ID_IDLE = 0, ID_WORKER = 1, ID_HANDLER_A = 2, ID_HANDLER_B = 3, ID_DEVICE_A = 4, ID_DEVICE_B = 5;
const KIND_DEVICE = 0, KIND_WORK = 1;
const STATE_RUNNING = 0, STATE_RUNNABLE = 1, STATE_SUSPENDED = 2, STATE_HELD = 4, STATE_SUSPENDED_RUNNABLE = 3;

class Packet {
  constructor(link, id, kind) {
    this.link = link;
    this.allNext = null;
    this.id = id;
    this.kind = kind;
    this.a1 = 0;
    this.a2 = [0, 0, 0, 0];
  }
  addTo(queue) {
    this.link = null;
    if (queue === null) return this;
    let next = queue;
    while (next.link !== null) next = next.link;
    next.link = this;
    return queue;
  }
}

class Task {
  constructor(scheduler) { this.scheduler = scheduler; }
}

class IdleTask extends Task {
  constructor(scheduler, v1, count) {
    super(scheduler);
    this.v1 = v1;
    this.left = count;
  }
  run(packet) {
    this.left--;
    if (this.left === 0) return this.scheduler.holdCurrent();
    if ((this.v1 & 1) === 0) {
      this.v1 = this.v1 >> 1;
      return this.scheduler.release(ID_DEVICE_A);
    }
    this.v1 = (this.v1 >> 1) ^ 0xD008;
    return this.scheduler.release(ID_DEVICE_B);
  }
}

class DeviceTask extends Task {
  constructor(scheduler) {
    super(scheduler);
    this.pending = null;
  }
  run(packet) {
    if (packet === null) {
      const p = this.pending;
      if (p === null) return this.scheduler.suspendCurrent();
      this.pending = null;
      return this.scheduler.queue(p);
    }
    this.pending = packet;
    return this.scheduler.holdCurrent();
  }
}

class WorkerTask extends Task {
  constructor(scheduler, dest, data) {
    super(scheduler);
    this.dest = dest;
    this.data = data;
  }
  run(packet) {
    if (packet === null) return this.scheduler.suspendCurrent();
    this.dest = this.dest === ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
    packet.id = this.dest;
    packet.a1 = 0;
    for (let i = 0; i < DATA_SIZE; i++) {
      this.data++;
      if (this.data > 26) this.data = 1;
      packet.a2[i] = this.data;
    }
    return this.scheduler.queue(packet);
  }
}

class HandlerTask extends Task {
  constructor(scheduler) {
    super(scheduler);
    this.workQueue = null;
    this.deviceQueue = null;
  }
  run(packet) {
    if (packet !== null) {
      if (packet.kind === KIND_WORK) this.workQueue = packet.addTo(this.workQueue);
      else this.deviceQueue = packet.addTo(this.deviceQueue);
    }
    const work = this.workQueue;
    if (work !== null) {
      const n = work.a1;
      if (n < DATA_SIZE) {
        const v = this.deviceQueue;
        if (v !== null) {
          this.deviceQueue = v.link;
          v.a1 = work.a2[n];
          work.a1 = n + 1;
          return this.scheduler.queue(v);
        }
      } else {
        this.workQueue = work.link;
        return this.scheduler.queue(work);
      }
    }
    return this.scheduler.suspendCurrent();
  }
}

class Tcb {
  constructor(link, id, priority, queue, task) {
    this.link = link;
    this.id = id;
    this.priority = priority;
    this.queue = queue;
    this.task = task;
    this.state = queue === null ? STATE_SUSPENDED : STATE_SUSPENDED_RUNNABLE;
  }
  isHeldOrSuspended() {
    return (this.state & STATE_HELD) !== 0 || this.state === STATE_SUSPENDED;
  }
  run() {
    let packet = null;
    if (this.state === STATE_SUSPENDED_RUNNABLE) {
      packet = this.queue;
      this.queue = packet.link;
      this.state = this.queue === null ? STATE_RUNNING : STATE_RUNNABLE;
    }
    return this.task.run(packet);
  }
  checkPriorityAdd(current, packet) {
    if (this.queue === null) {
      this.queue = packet;
      this.state |= STATE_RUNNABLE;
      if (this.priority > current.priority) return this;
    } else {
      this.queue = packet.addTo(this.queue);
    }
    return current;
  }
}

class Scheduler {
  constructor() {
    this.queueCount = 0;
    this.holdCount = 0;
    this.currentId = 0;
    this.blocks = [null, null, null, null, null, null];
    this.list = null;
    this.current = null;
    this.packets = null;
  }
  newPacket(link, id, kind) {
    const p = new Packet(link, id, kind);
    p.allNext = this.packets;
    this.packets = p;
    return p;
  }
  addTask(id, priority, queue, task) {
    this.current = new Tcb(this.list, id, priority, queue, task);
    this.list = this.current;
    this.blocks[id] = this.current;
  }
  schedule() {
    this.current = this.list;
    while (this.current !== null) {
      if (this.current.isHeldOrSuspended()) {
        this.current = this.current.link;
      } else {
        this.currentId = this.current.id;
        this.current = this.current.run();
      }
    }
  }
  release(id) {
    const t = this.blocks[id];
    if (t === null) return t;
    t.state &= ~STATE_HELD;
    return t.priority > this.current.priority ? t : this.current;
  }
  holdCurrent() {
    this.holdCount++;
    this.current.state |= STATE_HELD;
    return this.current.link;
  }
  suspendCurrent() {
    this.current.state |= STATE_SUSPENDED;
    return this.current;
  }
  queue(packet) {
    const t = this.blocks[packet.id];
    if (t === null) return t;
    this.queueCount++;
    packet.link = null;
    packet.id = this.currentId;
    return t.checkPriorityAdd(this.current, packet);
  }
}

let queued = 0, held = 0, checksum = 0;
for (let round = 0; round < N; round++) {
  const s = new Scheduler();
  s.addTask(ID_IDLE, 0, null, new IdleTask(s, 1, COUNT));
  s.current.state = STATE_RUNNING;
  let queue = s.newPacket(null, ID_WORKER, KIND_WORK);
  queue = s.newPacket(queue, ID_WORKER, KIND_WORK);
  s.addTask(ID_WORKER, 1000, queue, new WorkerTask(s, ID_HANDLER_A, 0));
  queue = s.newPacket(null, ID_DEVICE_A, KIND_DEVICE);
  queue = s.newPacket(queue, ID_DEVICE_A, KIND_DEVICE);
  queue = s.newPacket(queue, ID_DEVICE_A, KIND_DEVICE);
  s.addTask(ID_HANDLER_A, 2000, queue, new HandlerTask(s));
  queue = s.newPacket(null, ID_DEVICE_B, KIND_DEVICE);
  queue = s.newPacket(queue, ID_DEVICE_B, KIND_DEVICE);
  queue = s.newPacket(queue, ID_DEVICE_B, KIND_DEVICE);
  s.addTask(ID_HANDLER_B, 3000, queue, new HandlerTask(s));
  s.addTask(ID_DEVICE_A, 4000, null, new DeviceTask(s));
  s.addTask(ID_DEVICE_B, 5000, null, new DeviceTask(s));
  s.schedule();
  for (let p = s.packets; p !== null; p = p.allNext) {
    checksum = (checksum * 7 + p.id * 5 + p.a1) % 1000003;
    for (let i = 0; i < DATA_SIZE; i++) checksum = (checksum + p.a2[i]) % 1000003;
  }
  queued += s.queueCount;
  held += s.holdCount;
}
console.log(`queue count ${queued}, hold count ${held}, checksum ${checksum}`);
