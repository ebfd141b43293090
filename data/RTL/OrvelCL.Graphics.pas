unit OrvelCL.Graphics;

// Colours as 0x00BBGGRR values and the canvas of the paint box.

interface

uses
  OrvelCL.System;

type
  TColor = Integer;

const
  clNone = $1FFFFFFF;
  clBlack = $000000;
  clWhite = $FFFFFF;
  clRed = $0000FF;
  clGreen = $008000;
  clLime = $00FF00;
  clBlue = $FF0000;
  clNavy = $800000;
  clYellow = $00FFFF;
  clMaroon = $000080;
  clGray = $808080;
  clSilver = $C0C0C0;

function RGB(R, G, B: Integer): TColor;
// "#rrggbb", or "transparent" for clNone.
function ColorToWeb(Color: TColor): String;

type
  TOvCanvas = class
  private
    FContext: JCanvasRenderingContext2D;
    FPenColor: TColor;
    FPenWidth: Integer;
    FBrushColor: TColor;
    FFont: String;
    FPenX, FPenY: Integer;
    procedure SetPenColor(Value: TColor);
    procedure SetPenWidth(Value: Integer);
    procedure SetBrushColor(Value: TColor);
    procedure SetFont(Value: String);
  public
    constructor Create(Context: JCanvasRenderingContext2D);
    procedure MoveTo(X, Y: Integer);
    procedure LineTo(X, Y: Integer);
    procedure Rectangle(Left, Top, Right, Bottom: Integer);
    procedure FillRect(Left, Top, Right, Bottom: Integer);
    procedure Circle(X, Y, Radius: Integer);
    procedure TextOut(X, Y: Integer; const Text: String);
    procedure Clear(Width, Height: Integer);
    property Context: JCanvasRenderingContext2D read FContext;
    property PenColor: TColor read FPenColor write SetPenColor;
    property PenWidth: Integer read FPenWidth write SetPenWidth;
    property BrushColor: TColor read FBrushColor write SetBrushColor;
    // A CSS font, "12px sans-serif" unless set.
    property Font: String read FFont write SetFont;
    property PenX: Integer read FPenX;
    property PenY: Integer read FPenY;
  end;

implementation

function RGB(R, G, B: Integer): TColor;
begin
  Result := (R and $FF) or ((G and $FF) shl 8) or ((B and $FF) shl 16);
end;

function ColorToWeb(Color: TColor): String;
begin
  if Color = clNone then
    Result := 'transparent'
  else
    Result := '#' + LowerCase(IntToHex(Color and $FF, 2) + IntToHex((Color shr 8) and $FF, 2) +
      IntToHex((Color shr 16) and $FF, 2));
end;

constructor TOvCanvas.Create(Context: JCanvasRenderingContext2D);
begin
  FContext := Context;
  FPenWidth := 1;
  FPenColor := clBlack;
  FBrushColor := clWhite;
  FFont := '12px sans-serif';
  FContext.strokeStyle := ColorToWeb(FPenColor);
  FContext.fillStyle := ColorToWeb(FBrushColor);
  FContext.lineWidth := FPenWidth;
  FContext.font := FFont;
end;

procedure TOvCanvas.SetPenColor(Value: TColor);
begin
  FPenColor := Value;
  FContext.strokeStyle := ColorToWeb(Value);
end;

procedure TOvCanvas.SetPenWidth(Value: Integer);
begin
  FPenWidth := Value;
  FContext.lineWidth := Value;
end;

procedure TOvCanvas.SetBrushColor(Value: TColor);
begin
  FBrushColor := Value;
  FContext.fillStyle := ColorToWeb(Value);
end;

procedure TOvCanvas.SetFont(Value: String);
begin
  FFont := Value;
  FContext.font := Value;
end;

procedure TOvCanvas.MoveTo(X, Y: Integer);
begin
  FPenX := X;
  FPenY := Y;
end;

procedure TOvCanvas.LineTo(X, Y: Integer);
begin
  FContext.beginPath;
  FContext.moveTo(FPenX, FPenY);
  FContext.lineTo(X, Y);
  FContext.stroke;
  FPenX := X;
  FPenY := Y;
end;

procedure TOvCanvas.Rectangle(Left, Top, Right, Bottom: Integer);
begin
  FContext.fillRect(Left, Top, Right - Left, Bottom - Top);
  FContext.strokeRect(Left, Top, Right - Left, Bottom - Top);
end;

procedure TOvCanvas.FillRect(Left, Top, Right, Bottom: Integer);
begin
  FContext.fillRect(Left, Top, Right - Left, Bottom - Top);
end;

procedure TOvCanvas.Circle(X, Y, Radius: Integer);
begin
  FContext.beginPath;
  FContext.arc(X, Y, Radius, 0, 2 * Pi);
  FContext.fill;
  FContext.stroke;
end;

procedure TOvCanvas.TextOut(X, Y: Integer; const Text: String);
var
  Saved: String;
begin
  // Text takes the pen's colour, shapes the brush's.
  Saved := FContext.fillStyle;
  FContext.fillStyle := ColorToWeb(FPenColor);
  FContext.fillText(Text, X, Y);
  FContext.fillStyle := Saved;
end;

procedure TOvCanvas.Clear(Width, Height: Integer);
begin
  FContext.clearRect(0, 0, Width, Height);
end;

end.
