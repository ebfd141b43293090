unit OrvelCL.Components;

// The base of every component: a named object with an owner; a control adds
// its DOM element, its place on the page and the properties the designer
// edits.

interface

uses
  OrvelCL.System, OrvelCL.Graphics, OrvelCL.Fonts, OrvelCL.Borders;

type
  TOvComponent = class
  private
    FName: String;
    FTag: Integer;
    FOwner: TOvComponent;
    FComponents: array of TOvComponent;
  protected
    procedure SetName(Value: String); virtual;
  public
    constructor Create(AOwner: TOvComponent); virtual;
    destructor Destroy; override;
    function ComponentCount: Integer;
    function Component(Index: Integer): TOvComponent;
    // The owned component of that name (ignoring case), or nil.
    function FindComponent(const AName: String): TOvComponent;
    property Owner: TOvComponent read FOwner;
  published
    property Name: String read FName write SetName;
    property Tag: Integer read FTag write FTag;
  end;

  TOvControl = class(TOvComponent)
  private
    FHandle: JElement;
    FLeft, FTop, FWidth, FHeight: Integer;
    FVisible: Boolean;
    FEnabled: Boolean;
    FColor: TColor;
    FOpacity: Integer;
    FHint: String;
    FStyleClass: String;
    FFont: TOvFont;
    FBorder: TOvBorder;
    FOnClick: TNotifyEvent;
    FOnDblClick: TNotifyEvent;
    FOnMouseEnter: TNotifyEvent;
    FOnMouseLeave: TNotifyEvent;
    procedure HandleClick(Event: JEvent);
    procedure HandleDblClick(Event: JEvent);
    procedure HandleMouseEnter(Event: JEvent);
    procedure HandleMouseLeave(Event: JEvent);
    procedure SetLeft(Value: Integer);
    procedure SetTop(Value: Integer);
    procedure SetWidth(Value: Integer);
    procedure SetHeight(Value: Integer);
    procedure SetVisible(Value: Boolean);
    procedure SetColor(Value: TColor);
    procedure SetOpacity(Value: Integer);
    procedure SetHint(Value: String);
    procedure SetStyleClass(Value: String);
    function GetFontName: String;
    procedure SetFontName(Value: String);
    function GetFontSize: Integer;
    procedure SetFontSize(Value: Integer);
    function GetFontColor: TColor;
    procedure SetFontColor(Value: TColor);
    function GetFontStyle: Integer;
    procedure SetFontStyle(Value: Integer);
  protected
    procedure SetName(Value: String); override;
    procedure SetEnabled(Value: Boolean); virtual;
    // The element of the control; a div unless a control makes another.
    function CreateElement: JElement; virtual;
    // Where the children's elements go.
    function ClientElement: JElement; virtual;
    // After every change of position or size.
    procedure BoundsChanged; virtual;
    // For the controls that publish a BorderRadius.
    function GetBorderRadius: Integer;
    procedure SetBorderRadius(Value: Integer);
  public
    constructor Create(AOwner: TOvComponent); override;
    destructor Destroy; override;
    procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer);
    procedure SetFocus;
    property Handle: JElement read FHandle;
    property Font: TOvFont read FFont;
    property Border: TOvBorder read FBorder;
  published
    property Left: Integer read FLeft write SetLeft;
    property Top: Integer read FTop write SetTop;
    property Width: Integer read FWidth write SetWidth;
    property Height: Integer read FHeight write SetHeight;
    property Visible: Boolean read FVisible write SetVisible;
    property Enabled: Boolean read FEnabled write SetEnabled;
    // clNone: the element's own background.
    property Color: TColor read FColor write SetColor;
    // 0 (transparent) to 255 (opaque).
    property Opacity: Integer read FOpacity write SetOpacity;
    property Hint: String read FHint write SetHint;
    property StyleClass: String read FStyleClass write SetStyleClass;
    property FontName: String read GetFontName write SetFontName;
    property FontSize: Integer read GetFontSize write SetFontSize;
    property FontColor: TColor read GetFontColor write SetFontColor;
    property FontStyle: Integer read GetFontStyle write SetFontStyle;
    property OnClick: TNotifyEvent read FOnClick write FOnClick;
    property OnDblClick: TNotifyEvent read FOnDblClick write FOnDblClick;
    property OnMouseEnter: TNotifyEvent read FOnMouseEnter write FOnMouseEnter;
    property OnMouseLeave: TNotifyEvent read FOnMouseLeave write FOnMouseLeave;
  end;

implementation

{ TOvComponent }

constructor TOvComponent.Create(AOwner: TOvComponent);
begin
  FOwner := AOwner;
  if AOwner <> nil then
    AOwner.FComponents.Add(Self);
end;

destructor TOvComponent.Destroy;
begin
  while FComponents.Length > 0 do
    FComponents[FComponents.Length - 1].Free;
  if FOwner <> nil then
    FOwner.FComponents.Remove(Self);
  inherited;
end;

procedure TOvComponent.SetName(Value: String);
begin
  FName := Value;
end;

function TOvComponent.ComponentCount: Integer;
begin
  Result := FComponents.Length;
end;

function TOvComponent.Component(Index: Integer): TOvComponent;
begin
  Result := FComponents[Index];
end;

function TOvComponent.FindComponent(const AName: String): TOvComponent;
var
  i: Integer;
begin
  for i := 0 to FComponents.Length - 1 do
    if SameText(FComponents[i].Name, AName) then
      Exit(FComponents[i]);
  Result := nil;
end;

{ TOvControl }

constructor TOvControl.Create(AOwner: TOvComponent);
var
  Parent: JElement;
begin
  inherited Create(AOwner);
  FVisible := True;
  FEnabled := True;
  FColor := clNone;
  FOpacity := 255;
  FHandle := CreateElement;
  FHandle.style.setProperty('position', 'absolute');
  FHandle.style.setProperty('box-sizing', 'border-box');
  FFont := TOvFont.Create(FHandle);
  FBorder := TOvBorder.Create(FHandle);
  FHandle.addEventListener('click', HandleClick);
  FHandle.addEventListener('dblclick', HandleDblClick);
  FHandle.addEventListener('mouseenter', HandleMouseEnter);
  FHandle.addEventListener('mouseleave', HandleMouseLeave);
  if AOwner is TOvControl then
    Parent := TOvControl(AOwner).ClientElement
  else
    Parent := Document.body;
  Parent.appendChild(FHandle);
end;

destructor TOvControl.Destroy;
begin
  if FHandle.parentNode <> nil then
    FHandle.parentNode.removeChild(FHandle);
  FFont.Free;
  FBorder.Free;
  inherited;
end;

function TOvControl.CreateElement: JElement;
begin
  Result := Document.createElement('div');
end;

function TOvControl.ClientElement: JElement;
begin
  Result := FHandle;
end;

procedure TOvControl.BoundsChanged;
begin
end;

function TOvControl.GetBorderRadius: Integer;
begin
  Result := FBorder.Radius;
end;

procedure TOvControl.SetBorderRadius(Value: Integer);
begin
  FBorder.Radius := Value;
end;

procedure TOvControl.SetName(Value: String);
begin
  inherited SetName(Value);
  // Pages and their style sheets find a control by its name.
  FHandle.id := Value;
end;

procedure TOvControl.HandleClick(Event: JEvent);
begin
  if FEnabled and Assigned(FOnClick) then
    FOnClick(Self);
end;

procedure TOvControl.HandleDblClick(Event: JEvent);
begin
  if FEnabled and Assigned(FOnDblClick) then
    FOnDblClick(Self);
end;

procedure TOvControl.HandleMouseEnter(Event: JEvent);
begin
  if Assigned(FOnMouseEnter) then
    FOnMouseEnter(Self);
end;

procedure TOvControl.HandleMouseLeave(Event: JEvent);
begin
  if Assigned(FOnMouseLeave) then
    FOnMouseLeave(Self);
end;

procedure TOvControl.SetBounds(ALeft, ATop, AWidth, AHeight: Integer);
begin
  FLeft := ALeft;
  FTop := ATop;
  FWidth := AWidth;
  FHeight := AHeight;
  FHandle.style.setProperty('left', IntToStr(ALeft) + 'px');
  FHandle.style.setProperty('top', IntToStr(ATop) + 'px');
  FHandle.style.setProperty('width', IntToStr(AWidth) + 'px');
  FHandle.style.setProperty('height', IntToStr(AHeight) + 'px');
  BoundsChanged;
end;

procedure TOvControl.SetLeft(Value: Integer);
begin
  FLeft := Value;
  FHandle.style.setProperty('left', IntToStr(Value) + 'px');
  BoundsChanged;
end;

procedure TOvControl.SetTop(Value: Integer);
begin
  FTop := Value;
  FHandle.style.setProperty('top', IntToStr(Value) + 'px');
  BoundsChanged;
end;

procedure TOvControl.SetWidth(Value: Integer);
begin
  FWidth := Value;
  FHandle.style.setProperty('width', IntToStr(Value) + 'px');
  BoundsChanged;
end;

procedure TOvControl.SetHeight(Value: Integer);
begin
  FHeight := Value;
  FHandle.style.setProperty('height', IntToStr(Value) + 'px');
  BoundsChanged;
end;

procedure TOvControl.SetVisible(Value: Boolean);
begin
  FVisible := Value;
  if Value then
    FHandle.style.removeProperty('display')
  else
    FHandle.style.setProperty('display', 'none');
end;

procedure TOvControl.SetEnabled(Value: Boolean);
begin
  FEnabled := Value;
  FHandle.disabled := not Value;
  if Value then
    FHandle.removeAttribute('aria-disabled')
  else
    FHandle.setAttribute('aria-disabled', 'true');
end;

procedure TOvControl.SetColor(Value: TColor);
begin
  FColor := Value;
  if Value = clNone then
    FHandle.style.removeProperty('background-color')
  else
    FHandle.style.setProperty('background-color', ColorToWeb(Value));
end;

procedure TOvControl.SetOpacity(Value: Integer);
begin
  if Value < 0 then
    Value := 0
  else if Value > 255 then
    Value := 255;
  FOpacity := Value;
  FHandle.style.setProperty('opacity', FloatToStr(Value / 255));
end;

procedure TOvControl.SetHint(Value: String);
begin
  FHint := Value;
  FHandle.title := Value;
end;

procedure TOvControl.SetStyleClass(Value: String);
begin
  FStyleClass := Value;
  FHandle.className := Value;
end;

procedure TOvControl.SetFocus;
begin
  FHandle.focus;
end;

function TOvControl.GetFontName: String;
begin
  Result := FFont.Name;
end;

procedure TOvControl.SetFontName(Value: String);
begin
  FFont.Name := Value;
end;

function TOvControl.GetFontSize: Integer;
begin
  Result := FFont.Size;
end;

procedure TOvControl.SetFontSize(Value: Integer);
begin
  FFont.Size := Value;
end;

function TOvControl.GetFontColor: TColor;
begin
  Result := FFont.Color;
end;

procedure TOvControl.SetFontColor(Value: TColor);
begin
  FFont.Color := Value;
end;

function TOvControl.GetFontStyle: Integer;
begin
  Result := FFont.Style;
end;

procedure TOvControl.SetFontStyle(Value: Integer);
begin
  FFont.Style := Value;
end;

end.
