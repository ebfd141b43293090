unit OrvelCL.Espruino;

// Espruino boards: printing to the console, the pins and their LEDs (the
// board's timers are in OrvelCL.Timers).

interface

uses
  OrvelCL.Timers;

type
  JPin = class external 'Pin'
    function read: Boolean;
    procedure write(Value: Boolean);
    procedure toggle;
  end;

procedure WriteLn(const Text: Variant);

// The board's LEDs and its button (nil where the board lacks one).
function LED1: JPin;
function LED2: JPin;
function BTN1: JPin;
// A pin by its name ("D13", "A5").
function PinByName(const Name: String): JPin;

procedure DigitalWrite(Pin: JPin; Value: Boolean);
function DigitalRead(Pin: JPin): Boolean;
// Turns the pin on and off every Milliseconds; the answer stops it with
// ClearInterval.
function Blink(Pin: JPin; Milliseconds: Integer): Integer;

implementation

procedure WriteLn(const Text: Variant);
begin
  asm console.log(@Text); end;
end;

function LED1: JPin;
begin
  asm @Result = (typeof LED1 !== "undefined") ? LED1 : null; end;
end;

function LED2: JPin;
begin
  asm @Result = (typeof LED2 !== "undefined") ? LED2 : null; end;
end;

function BTN1: JPin;
begin
  asm @Result = (typeof BTN1 !== "undefined") ? BTN1 : null; end;
end;

function PinByName(const Name: String): JPin;
begin
  asm @Result = new Pin(@Name); end;
end;

procedure DigitalWrite(Pin: JPin; Value: Boolean);
begin
  asm digitalWrite(@Pin, @Value); end;
end;

function DigitalRead(Pin: JPin): Boolean;
begin
  asm @Result = !!digitalRead(@Pin); end;
end;

function Blink(Pin: JPin; Milliseconds: Integer): Integer;
begin
  asm
    var on = false;
    @Result = setInterval(function () { on = !on; digitalWrite(@Pin, on); }, @Milliseconds);
  end;
end;

end.
