unit OrvelCL.Borders;

// The border of a control, written straight into its element's style.

interface

uses
  OrvelCL.System, OrvelCL.Graphics;

type
  TOvBorder = class
  private
    FHandle: JElement;
    FWidth: Integer;
    FColor: TColor;
    FRadius: Integer;
    procedure Apply;
    procedure SetWidth(Value: Integer);
    procedure SetColor(Value: TColor);
    procedure SetRadius(Value: Integer);
  public
    constructor Create(Handle: JElement);
    // Width 0 leaves the element's own border (none for most elements).
    property Width: Integer read FWidth write SetWidth;
    property Color: TColor read FColor write SetColor;
    property Radius: Integer read FRadius write SetRadius;
  end;

implementation

constructor TOvBorder.Create(Handle: JElement);
begin
  FHandle := Handle;
  FColor := clGray;
end;

procedure TOvBorder.Apply;
begin
  if FWidth <= 0 then
    FHandle.style.removeProperty('border')
  else
    FHandle.style.setProperty('border', IntToStr(FWidth) + 'px solid ' + ColorToWeb(FColor));
end;

procedure TOvBorder.SetWidth(Value: Integer);
begin
  FWidth := Value;
  Apply;
end;

procedure TOvBorder.SetColor(Value: TColor);
begin
  FColor := Value;
  Apply;
end;

procedure TOvBorder.SetRadius(Value: Integer);
begin
  FRadius := Value;
  FHandle.style.setProperty('border-radius', IntToStr(Value) + 'px');
end;

end.
