{ richards: object-heavy kernel, an operating-system task scheduler. Six
  tasks (idle, worker, two handlers, two devices) are classes with a virtual
  Run; packets move between the tasks' linked queues; every round builds the
  scheduler, runs it and frees every object.
  Size: N (rounds). Prints the queue and hold counts and a packet checksum. }
program richards;

const
  N = 100;
  Count = 1000;
  DataSize = 4;

  IdIdle = 0;
  IdWorker = 1;
  IdHandlerA = 2;
  IdHandlerB = 3;
  IdDeviceA = 4;
  IdDeviceB = 5;
  TaskCount = 6;

  KindDevice = 0;
  KindWork = 1;

  StateRunning = 0;
  StateRunnable = 1;
  StateSuspended = 2;
  StateHeld = 4;
  StateSuspendedRunnable = 3;

type TScheduler = class;
type TTcb = class;

type TPacket = class
  Link: TPacket;
  AllNext: TPacket;
  Id, Kind, A1: Integer;
  A2: array[0..DataSize - 1] of Integer;
  constructor Create(ALink: TPacket; AId, AKind: Integer);
  function AddTo(queue: TPacket): TPacket;
end;

type TTask = class
  Scheduler: TScheduler;
  constructor Create(AScheduler: TScheduler);
  function Run(packet: TPacket): TTcb; virtual; abstract;
end;

type TIdleTask = class(TTask)
  V1, Left: Integer;
  constructor Create(AScheduler: TScheduler; AV1, ACount: Integer);
  function Run(packet: TPacket): TTcb; override;
end;

type TDeviceTask = class(TTask)
  Pending: TPacket;
  function Run(packet: TPacket): TTcb; override;
end;

type TWorkerTask = class(TTask)
  Dest, Data: Integer;
  constructor Create(AScheduler: TScheduler; ADest, AData: Integer);
  function Run(packet: TPacket): TTcb; override;
end;

type THandlerTask = class(TTask)
  WorkQueue, DeviceQueue: TPacket;
  function Run(packet: TPacket): TTcb; override;
end;

type TTcb = class
  Link: TTcb;
  Id, Priority, State: Integer;
  Queue: TPacket;
  Task: TTask;
  constructor Create(ALink: TTcb; AId, APriority: Integer; AQueue: TPacket; ATask: TTask);
  destructor Destroy; override;
  function IsHeldOrSuspended: Boolean;
  function Run: TTcb;
  function CheckPriorityAdd(current: TTcb; packet: TPacket): TTcb;
end;

type TScheduler = class
  QueueCount, HoldCount, CurrentId: Integer;
  Blocks: array[0..TaskCount - 1] of TTcb;
  List, Current: TTcb;
  Packets: TPacket;
  destructor Destroy; override;
  function NewPacket(link: TPacket; id, kind: Integer): TPacket;
  procedure AddTask(id, priority: Integer; queue: TPacket; task: TTask);
  procedure Schedule;
  function Release(id: Integer): TTcb;
  function HoldCurrent: TTcb;
  function SuspendCurrent: TTcb;
  function QueuePacket(packet: TPacket): TTcb;
end;

constructor TPacket.Create(ALink: TPacket; AId, AKind: Integer);
var
  i: Integer;
begin
  Link := ALink;
  Id := AId;
  Kind := AKind;
  A1 := 0;
  for i := 0 to DataSize - 1 do
    A2[i] := 0;
end;

function TPacket.AddTo(queue: TPacket): TPacket;
var
  next: TPacket;
begin
  Link := nil;
  if queue = nil then
    Exit(Self);
  next := queue;
  while next.Link <> nil do
    next := next.Link;
  next.Link := Self;
  Result := queue;
end;

constructor TTask.Create(AScheduler: TScheduler);
begin
  Scheduler := AScheduler;
end;

constructor TIdleTask.Create(AScheduler: TScheduler; AV1, ACount: Integer);
begin
  inherited Create(AScheduler);
  V1 := AV1;
  Left := ACount;
end;

function TIdleTask.Run(packet: TPacket): TTcb;
begin
  Dec(Left);
  if Left = 0 then
    Exit(Scheduler.HoldCurrent);
  if (V1 and 1) = 0 then
  begin
    V1 := V1 shr 1;
    Result := Scheduler.Release(IdDeviceA);
  end
  else
  begin
    V1 := (V1 shr 1) xor $D008;
    Result := Scheduler.Release(IdDeviceB);
  end;
end;

function TDeviceTask.Run(packet: TPacket): TTcb;
var
  p: TPacket;
begin
  if packet = nil then
  begin
    if Pending = nil then
      Exit(Scheduler.SuspendCurrent);
    p := Pending;
    Pending := nil;
    Result := Scheduler.QueuePacket(p);
  end
  else
  begin
    Pending := packet;
    Result := Scheduler.HoldCurrent;
  end;
end;

constructor TWorkerTask.Create(AScheduler: TScheduler; ADest, AData: Integer);
begin
  inherited Create(AScheduler);
  Dest := ADest;
  Data := AData;
end;

function TWorkerTask.Run(packet: TPacket): TTcb;
var
  i: Integer;
begin
  if packet = nil then
    Exit(Scheduler.SuspendCurrent);
  if Dest = IdHandlerA then
    Dest := IdHandlerB
  else
    Dest := IdHandlerA;
  packet.Id := Dest;
  packet.A1 := 0;
  for i := 0 to DataSize - 1 do
  begin
    Inc(Data);
    if Data > 26 then
      Data := 1;
    packet.A2[i] := Data;
  end;
  Result := Scheduler.QueuePacket(packet);
end;

function THandlerTask.Run(packet: TPacket): TTcb;
var
  n: Integer;
  v: TPacket;
begin
  if packet <> nil then
  begin
    if packet.Kind = KindWork then
      WorkQueue := packet.AddTo(WorkQueue)
    else
      DeviceQueue := packet.AddTo(DeviceQueue);
  end;
  if WorkQueue <> nil then
  begin
    n := WorkQueue.A1;
    if n < DataSize then
    begin
      if DeviceQueue <> nil then
      begin
        v := DeviceQueue;
        DeviceQueue := DeviceQueue.Link;
        v.A1 := WorkQueue.A2[n];
        WorkQueue.A1 := n + 1;
        Exit(Scheduler.QueuePacket(v));
      end;
    end
    else
    begin
      v := WorkQueue;
      WorkQueue := WorkQueue.Link;
      Exit(Scheduler.QueuePacket(v));
    end;
  end;
  Result := Scheduler.SuspendCurrent;
end;

constructor TTcb.Create(ALink: TTcb; AId, APriority: Integer; AQueue: TPacket; ATask: TTask);
begin
  Link := ALink;
  Id := AId;
  Priority := APriority;
  Queue := AQueue;
  Task := ATask;
  if AQueue = nil then
    State := StateSuspended
  else
    State := StateSuspendedRunnable;
end;

destructor TTcb.Destroy;
begin
  Task.Free;
  inherited Destroy;
end;

function TTcb.IsHeldOrSuspended: Boolean;
begin
  Result := ((State and StateHeld) <> 0) or (State = StateSuspended);
end;

function TTcb.Run: TTcb;
var
  packet: TPacket;
begin
  if State = StateSuspendedRunnable then
  begin
    packet := Queue;
    Queue := packet.Link;
    if Queue = nil then
      State := StateRunning
    else
      State := StateRunnable;
  end
  else
    packet := nil;
  Result := Task.Run(packet);
end;

function TTcb.CheckPriorityAdd(current: TTcb; packet: TPacket): TTcb;
begin
  if Queue = nil then
  begin
    Queue := packet;
    State := State or StateRunnable;
    if Priority > current.Priority then
      Exit(Self);
  end
  else
    Queue := packet.AddTo(Queue);
  Result := current;
end;

destructor TScheduler.Destroy;
var
  t, nextTcb: TTcb;
  p, nextPacket: TPacket;
begin
  t := List;
  while t <> nil do
  begin
    nextTcb := t.Link;
    t.Free;
    t := nextTcb;
  end;
  p := Packets;
  while p <> nil do
  begin
    nextPacket := p.AllNext;
    p.Free;
    p := nextPacket;
  end;
  inherited Destroy;
end;

function TScheduler.NewPacket(link: TPacket; id, kind: Integer): TPacket;
begin
  Result := TPacket.Create(link, id, kind);
  Result.AllNext := Packets;
  Packets := Result;
end;

procedure TScheduler.AddTask(id, priority: Integer; queue: TPacket; task: TTask);
begin
  Current := TTcb.Create(List, id, priority, queue, task);
  List := Current;
  Blocks[id] := Current;
end;

procedure TScheduler.Schedule;
begin
  Current := List;
  while Current <> nil do
  begin
    if Current.IsHeldOrSuspended then
      Current := Current.Link
    else
    begin
      CurrentId := Current.Id;
      Current := Current.Run;
    end;
  end;
end;

function TScheduler.Release(id: Integer): TTcb;
var
  t: TTcb;
begin
  t := Blocks[id];
  if t = nil then
    Exit(t);
  t.State := t.State and not StateHeld;
  if t.Priority > Current.Priority then
    Result := t
  else
    Result := Current;
end;

function TScheduler.HoldCurrent: TTcb;
begin
  Inc(HoldCount);
  Current.State := Current.State or StateHeld;
  Result := Current.Link;
end;

function TScheduler.SuspendCurrent: TTcb;
begin
  Current.State := Current.State or StateSuspended;
  Result := Current;
end;

function TScheduler.QueuePacket(packet: TPacket): TTcb;
var
  t: TTcb;
begin
  t := Blocks[packet.Id];
  if t = nil then
    Exit(t);
  Inc(QueueCount);
  packet.Link := nil;
  packet.Id := CurrentId;
  Result := t.CheckPriorityAdd(Current, packet);
end;

function RunOnce(var checksum: Integer): Integer;
var
  s: TScheduler;
  queue, p: TPacket;
  i: Integer;
begin
  s := TScheduler.Create;
  s.AddTask(IdIdle, 0, nil, TIdleTask.Create(s, 1, Count));
  s.Current.State := StateRunning;
  queue := s.NewPacket(nil, IdWorker, KindWork);
  queue := s.NewPacket(queue, IdWorker, KindWork);
  s.AddTask(IdWorker, 1000, queue, TWorkerTask.Create(s, IdHandlerA, 0));
  queue := s.NewPacket(nil, IdDeviceA, KindDevice);
  queue := s.NewPacket(queue, IdDeviceA, KindDevice);
  queue := s.NewPacket(queue, IdDeviceA, KindDevice);
  s.AddTask(IdHandlerA, 2000, queue, THandlerTask.Create(s));
  queue := s.NewPacket(nil, IdDeviceB, KindDevice);
  queue := s.NewPacket(queue, IdDeviceB, KindDevice);
  queue := s.NewPacket(queue, IdDeviceB, KindDevice);
  s.AddTask(IdHandlerB, 3000, queue, THandlerTask.Create(s));
  s.AddTask(IdDeviceA, 4000, nil, TDeviceTask.Create(s));
  s.AddTask(IdDeviceB, 5000, nil, TDeviceTask.Create(s));
  s.Schedule;
  p := s.Packets;
  while p <> nil do
  begin
    checksum := (checksum * 7 + p.Id * 5 + p.A1) mod 1000003;
    for i := 0 to DataSize - 1 do
      checksum := (checksum + p.A2[i]) mod 1000003;
    p := p.AllNext;
  end;
  Result := s.QueueCount * 10000 + s.HoldCount;
  s.Free;
end;

var
  round, r, queued, held, checksum: Integer;
begin
  queued := 0;
  held := 0;
  checksum := 0;
  for round := 1 to N do
  begin
    r := RunOnce(checksum);
    queued := queued + r div 10000;
    held := held + r mod 10000;
  end;
  PrintLn('queue count ' + IntToStr(queued) + ', hold count ' + IntToStr(held) + ', checksum ' + IntToStr(checksum));
end.
