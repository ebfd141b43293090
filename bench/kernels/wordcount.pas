{ wordcount: strings and a hash table written in the program. Words are
  built a character at a time from a pseudo-random stream and counted in a
  chained hash table of entry objects that doubles its buckets as it fills;
  then words of a second stream are looked up, and the table is freed.
  Size: N (words). Prints the distinct words, buckets, the most frequent
  word, a checksum of the counts and the hits of the lookups. }
program wordcount;

const
  N = 400000;
  Modulus = 16777213;

type TEntry = class
  Key: String;
  HashCode, Count: Integer;
  Next: TEntry;
  constructor Create(const AKey: String; AHash: Integer; ANext: TEntry);
end;

type THashTable = class
  FBuckets: array of TEntry;
  FCount: Integer;
  constructor Create(capacity: Integer);
  destructor Destroy; override;
  function Hash(const s: String): Integer;
  procedure Grow;
  function Find(const s: String): TEntry;
  procedure Add(const s: String);
end;

var
  Seed: Integer;

function Rnd(n: Integer): Integer;
begin
  Seed := (Seed * 16807) mod 2147483647;
  Result := Seed mod n;
end;

function NextWord: String;
var
  len, i: Integer;
begin
  len := 1 + Rnd(3) + Rnd(4);
  Result := '';
  for i := 1 to len do
    Result := Result + Chr(97 + Rnd(12));
end;

constructor TEntry.Create(const AKey: String; AHash: Integer; ANext: TEntry);
begin
  Key := AKey;
  HashCode := AHash;
  Count := 1;
  Next := ANext;
end;

constructor THashTable.Create(capacity: Integer);
begin
  FBuckets.SetLength(capacity);
  FCount := 0;
end;

destructor THashTable.Destroy;
var
  i: Integer;
  e, next: TEntry;
begin
  for i := 0 to Length(FBuckets) - 1 do
  begin
    e := FBuckets[i];
    while e <> nil do
    begin
      next := e.Next;
      e.Free;
      e := next;
    end;
  end;
  inherited Destroy;
end;

function THashTable.Hash(const s: String): Integer;
var
  i: Integer;
begin
  Result := 0;
  for i := 1 to Length(s) do
    Result := (Result * 31 + Ord(s[i])) mod Modulus;
end;

procedure THashTable.Grow;
var
  buckets: array of TEntry;
  i, b, size: Integer;
  e, next: TEntry;
begin
  size := Length(FBuckets) * 2;
  buckets.SetLength(size);
  for i := 0 to Length(FBuckets) - 1 do
  begin
    e := FBuckets[i];
    while e <> nil do
    begin
      next := e.Next;
      b := e.HashCode mod size;
      e.Next := buckets[b];
      buckets[b] := e;
      e := next;
    end;
  end;
  FBuckets := buckets;
end;

function THashTable.Find(const s: String): TEntry;
var
  e: TEntry;
begin
  e := FBuckets[Hash(s) mod Length(FBuckets)];
  while e <> nil do
  begin
    if e.Key = s then
      Exit(e);
    e := e.Next;
  end;
  Result := nil;
end;

procedure THashTable.Add(const s: String);
var
  h, b: Integer;
  e: TEntry;
begin
  h := Hash(s);
  b := h mod Length(FBuckets);
  e := FBuckets[b];
  while e <> nil do
  begin
    if e.Key = s then
    begin
      Inc(e.Count);
      Exit;
    end;
    e := e.Next;
  end;
  FBuckets[b] := TEntry.Create(s, h, FBuckets[b]);
  Inc(FCount);
  if FCount > Length(FBuckets) then
    Grow;
end;

var
  table: THashTable;
  e, best: TEntry;
  i, checksum, hits: Integer;
begin
  Seed := 42;
  table := THashTable.Create(16);
  for i := 1 to N do
    table.Add(NextWord);

  best := nil;
  checksum := 0;
  for i := 0 to Length(table.FBuckets) - 1 do
  begin
    e := table.FBuckets[i];
    while e <> nil do
    begin
      checksum := (checksum * 31 + e.Count * Length(e.Key)) mod 1000003;
      if (best = nil) or (e.Count > best.Count) or ((e.Count = best.Count) and (e.Key < best.Key)) then
        best := e;
      e := e.Next;
    end;
  end;

  hits := 0;
  for i := 1 to N div 2 do
  begin
    e := table.Find(NextWord);
    if e <> nil then
      hits := hits + e.Count;
  end;

  PrintLn('distinct ' + IntToStr(table.FCount) + ', buckets ' + IntToStr(Length(table.FBuckets)) +
    ', most frequent ' + best.Key + ' ' + IntToStr(best.Count) + ', checksum ' + IntToStr(checksum) +
    ', hits ' + IntToStr(hits));
  table.Free;
end.
