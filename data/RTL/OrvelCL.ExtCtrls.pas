unit OrvelCL.ExtCtrls;

// Image, paint box, tool bar and tool button, and the timer component.

interface

uses
  OrvelCL.System, OrvelCL.Timers, OrvelCL.Graphics, OrvelCL.Components;

type
  TOvImage = class(TOvControl)
  private
    FUrl: String;
    FAltText: String;
    FStretch: Boolean;
    procedure SetUrl(Value: String);
    procedure SetAltText(Value: String);
    procedure SetStretch(Value: Boolean);
  protected
    function CreateElement: JElement; override;
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    // The picture's address, relative to the page ("res/logo.png").
    property Url: String read FUrl write SetUrl;
    property AltText: String read FAltText write SetAltText;
    // Off: the picture keeps its proportions inside the control.
    property Stretch: Boolean read FStretch write SetStretch;
  end;

  TOvPaintBox = class(TOvControl)
  private
    FCanvas: TOvCanvas;
    FOnPaint: TNotifyEvent;
  protected
    function CreateElement: JElement; override;
    procedure BoundsChanged; override;
  public
    constructor Create(AOwner: TOvComponent); override;
    destructor Destroy; override;
    // Clears the drawing and asks OnPaint for a new one.
    procedure Invalidate;
    property Canvas: TOvCanvas read FCanvas;
  published
    property OnPaint: TNotifyEvent read FOnPaint write FOnPaint;
  end;

  TOvToolBar = class(TOvControl)
  private
    FButtonSpacing: Integer;
    procedure SetButtonSpacing(Value: Integer);
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property ButtonSpacing: Integer read FButtonSpacing write SetButtonSpacing;
  end;

  TOvToolButton = class(TOvControl)
  private
    FCaption: String;
    FDown: Boolean;
    FImageUrl: String;
    FText: JElement;
    FImage: JElement;
    procedure SetCaption(Value: String);
    procedure SetDown(Value: Boolean);
    procedure SetImageUrl(Value: String);
  protected
    function CreateElement: JElement; override;
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property Caption: String read FCaption write SetCaption;
    // Shown pressed.
    property Down: Boolean read FDown write SetDown;
    property ImageUrl: String read FImageUrl write SetImageUrl;
  end;

  TOvTimer = class(TOvComponent)
  private
    FInterval: Integer;
    FEnabled: Boolean;
    FHandle: Integer;
    FRunning: Boolean;
    FOnTimer: TNotifyEvent;
    procedure Tick;
    procedure Restart;
    procedure SetIntervalValue(Value: Integer);
    procedure SetEnabled(Value: Boolean);
    procedure SetOnTimer(Value: TNotifyEvent);
  public
    constructor Create(AOwner: TOvComponent); override;
    destructor Destroy; override;
  published
    // Milliseconds between two OnTimer events (1000 unless set; 0 stops).
    property Interval: Integer read FInterval write SetIntervalValue;
    property Enabled: Boolean read FEnabled write SetEnabled;
    property OnTimer: TNotifyEvent read FOnTimer write SetOnTimer;
  end;

implementation

{ TOvImage }

function TOvImage.CreateElement: JElement;
begin
  Result := Document.createElement('img');
end;

constructor TOvImage.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvImage';
  Handle.style.setProperty('object-fit', 'contain');
end;

procedure TOvImage.SetUrl(Value: String);
begin
  FUrl := Value;
  if Value = '' then
    Handle.removeAttribute('src')
  else
    Handle.src := Value;
end;

procedure TOvImage.SetAltText(Value: String);
begin
  FAltText := Value;
  Handle.setAttribute('alt', Value);
end;

procedure TOvImage.SetStretch(Value: Boolean);
begin
  FStretch := Value;
  if Value then
    Handle.style.setProperty('object-fit', 'fill')
  else
    Handle.style.setProperty('object-fit', 'contain');
end;

{ TOvPaintBox }

function TOvPaintBox.CreateElement: JElement;
begin
  Result := Document.createElement('canvas');
end;

constructor TOvPaintBox.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvPaintBox';
  FCanvas := TOvCanvas.Create(Handle.getContext('2d'));
end;

destructor TOvPaintBox.Destroy;
begin
  FCanvas.Free;
  inherited;
end;

procedure TOvPaintBox.BoundsChanged;
begin
  // The drawing surface follows the control's size; resizing clears it.
  if (Handle.width <> Width) or (Handle.height <> Height) then
  begin
    Handle.width := Width;
    Handle.height := Height;
    if FCanvas <> nil then
      Invalidate;
  end;
end;

procedure TOvPaintBox.Invalidate;
begin
  FCanvas.Clear(Width, Height);
  if Assigned(FOnPaint) then
    FOnPaint(Self);
end;

{ TOvToolBar }

constructor TOvToolBar.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvToolBar';
  Handle.style.setProperty('display', 'flex');
  Handle.style.setProperty('align-items', 'stretch');
  Handle.style.setProperty('gap', '0px');
end;

procedure TOvToolBar.SetButtonSpacing(Value: Integer);
begin
  FButtonSpacing := Value;
  Handle.style.setProperty('gap', IntToStr(Value) + 'px');
end;

{ TOvToolButton }

function TOvToolButton.CreateElement: JElement;
begin
  Result := Document.createElement('button');
  FImage := Document.createElement('img');
  FImage.style.setProperty('display', 'none');
  FText := Document.createElement('span');
  Result.appendChild(FImage);
  Result.appendChild(FText);
end;

constructor TOvToolButton.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvToolButton';
  // Inside a tool bar the buttons line up; elsewhere they are placed.
  if AOwner is TOvToolBar then
    Handle.style.setProperty('position', 'relative');
end;

procedure TOvToolButton.SetCaption(Value: String);
begin
  FCaption := Value;
  FText.textContent := Value;
end;

procedure TOvToolButton.SetDown(Value: Boolean);
begin
  FDown := Value;
  if Value then
    Handle.setAttribute('aria-pressed', 'true')
  else
    Handle.setAttribute('aria-pressed', 'false');
  if Value then
    Handle.style.setProperty('border-style', 'inset')
  else
    Handle.style.removeProperty('border-style');
end;

procedure TOvToolButton.SetImageUrl(Value: String);
begin
  FImageUrl := Value;
  if Value = '' then
    FImage.style.setProperty('display', 'none')
  else
  begin
    FImage.src := Value;
    FImage.style.removeProperty('display');
  end;
end;

{ TOvTimer }

constructor TOvTimer.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  FInterval := 1000;
  FEnabled := True;
end;

destructor TOvTimer.Destroy;
begin
  FEnabled := False;
  Restart;
  inherited;
end;

procedure TOvTimer.Tick;
begin
  if Assigned(FOnTimer) then
    FOnTimer(Self);
end;

// Runs only while enabled, with an interval and a handler.
procedure TOvTimer.Restart;
begin
  if FRunning then
  begin
    ClearInterval(FHandle);
    FRunning := False;
  end;
  if FEnabled and (FInterval > 0) and Assigned(FOnTimer) then
  begin
    FHandle := SetInterval(@Tick, FInterval);
    FRunning := True;
  end;
end;

procedure TOvTimer.SetIntervalValue(Value: Integer);
begin
  FInterval := Value;
  Restart;
end;

procedure TOvTimer.SetEnabled(Value: Boolean);
begin
  FEnabled := Value;
  Restart;
end;

procedure TOvTimer.SetOnTimer(Value: TNotifyEvent);
begin
  FOnTimer := Value;
  Restart;
end;

end.
