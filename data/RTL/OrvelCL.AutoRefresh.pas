unit OrvelCL.AutoRefresh;

// Reloads the page when a new build has written its time stamp.

interface

uses
  OrvelCL.Timers;

type
  TOvAutoRefresh = class
  private
    FStamp: String;
    FHandle: Integer;
    FInterval: Integer;
    procedure Check;
  public
    constructor Create;
    procedure Start;
    procedure Stop;
    // Milliseconds between two looks at "timestamp.txt" (1000).
    property Interval: Integer read FInterval write FInterval;
  end;

implementation

constructor TOvAutoRefresh.Create;
begin
  FInterval := 1000;
end;

procedure TOvAutoRefresh.Check;
var
  Stamp: String;
begin
  Stamp := FStamp;
  asm
    var request = new XMLHttpRequest();
    try {
      request.open("GET", "timestamp.txt?" + Date.now(), false);
      request.send();
      if (request.status == 200) @Stamp = request.responseText;
    } catch (e) { }
  end;
  if FStamp = '' then
    FStamp := Stamp
  else if Stamp <> FStamp then
    asm window.location.reload(); end;
end;

procedure TOvAutoRefresh.Start;
begin
  Check;
  FHandle := SetInterval(@Check, FInterval);
end;

procedure TOvAutoRefresh.Stop;
begin
  ClearInterval(FHandle);
end;

end.
