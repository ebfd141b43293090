unit OrvelCL.Fonts;

// The font of a control, written straight into its element's style.

interface

uses
  OrvelCL.System, OrvelCL.Graphics;

const
  fsBold = 1;
  fsItalic = 2;
  fsUnderline = 4;
  fsStrikeOut = 8;

type
  TOvFont = class
  private
    FHandle: JElement;
    FName: String;
    FSize: Integer;
    FColor: TColor;
    FStyle: Integer;
    procedure SetName(Value: String);
    procedure SetSize(Value: Integer);
    procedure SetColor(Value: TColor);
    procedure SetStyle(Value: Integer);
  public
    constructor Create(Handle: JElement);
    // Empty name, size 0 and clNone leave the element's inherited font.
    property Name: String read FName write SetName;
    property Size: Integer read FSize write SetSize;
    property Color: TColor read FColor write SetColor;
    // fsBold, fsItalic, fsUnderline, fsStrikeOut combined with "or".
    property Style: Integer read FStyle write SetStyle;
  end;

implementation

constructor TOvFont.Create(Handle: JElement);
begin
  FHandle := Handle;
  FColor := clNone;
end;

procedure TOvFont.SetName(Value: String);
begin
  FName := Value;
  if Value = '' then
    FHandle.style.removeProperty('font-family')
  else
    FHandle.style.setProperty('font-family', Value);
end;

procedure TOvFont.SetSize(Value: Integer);
begin
  FSize := Value;
  if Value <= 0 then
    FHandle.style.removeProperty('font-size')
  else
    FHandle.style.setProperty('font-size', IntToStr(Value) + 'px');
end;

procedure TOvFont.SetColor(Value: TColor);
begin
  FColor := Value;
  if Value = clNone then
    FHandle.style.removeProperty('color')
  else
    FHandle.style.setProperty('color', ColorToWeb(Value));
end;

procedure TOvFont.SetStyle(Value: Integer);
var
  Decoration: String;
begin
  FStyle := Value;
  if (Value and fsBold) <> 0 then
    FHandle.style.setProperty('font-weight', 'bold')
  else
    FHandle.style.removeProperty('font-weight');
  if (Value and fsItalic) <> 0 then
    FHandle.style.setProperty('font-style', 'italic')
  else
    FHandle.style.removeProperty('font-style');
  Decoration := '';
  if (Value and fsUnderline) <> 0 then
    Decoration := 'underline';
  if (Value and fsStrikeOut) <> 0 then
    Decoration := Trim(Decoration + ' line-through');
  if Decoration = '' then
    FHandle.style.removeProperty('text-decoration')
  else
    FHandle.style.setProperty('text-decoration', Decoration);
end;

end.
