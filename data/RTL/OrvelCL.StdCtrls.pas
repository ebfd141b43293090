unit OrvelCL.StdCtrls;

// The standard controls: button, label, panel, edit box and check box.

interface

uses
  OrvelCL.System, OrvelCL.Graphics, OrvelCL.Components;

type
  TOvButton = class(TOvControl)
  private
    FCaption: String;
    procedure SetCaption(Value: String);
  protected
    function CreateElement: JElement; override;
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property Caption: String read FCaption write SetCaption;
    property BorderRadius: Integer read GetBorderRadius write SetBorderRadius;
  end;

  TOvLabel = class(TOvControl)
  private
    FCaption: String;
    FWordWrap: Boolean;
    procedure SetCaption(Value: String);
    procedure SetWordWrap(Value: Boolean);
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property Caption: String read FCaption write SetCaption;
    property WordWrap: Boolean read FWordWrap write SetWordWrap;
  end;

  TOvPanel = class(TOvControl)
  private
    function GetBorderWidth: Integer;
    procedure SetBorderWidth(Value: Integer);
    function GetBorderColor: TColor;
    procedure SetBorderColor(Value: TColor);
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property BorderRadius: Integer read GetBorderRadius write SetBorderRadius;
    property BorderWidth: Integer read GetBorderWidth write SetBorderWidth;
    property BorderColor: TColor read GetBorderColor write SetBorderColor;
  end;

  TOvEditBox = class(TOvControl)
  private
    FPlaceholder: String;
    FReadOnly: Boolean;
    FPassword: Boolean;
    FOnChange: TNotifyEvent;
    procedure HandleInput(Event: JEvent);
    function GetText: String;
    procedure SetText(Value: String);
    procedure SetPlaceholder(Value: String);
    procedure SetReadOnly(Value: Boolean);
    procedure SetPassword(Value: Boolean);
  protected
    function CreateElement: JElement; override;
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property Text: String read GetText write SetText;
    property Placeholder: String read FPlaceholder write SetPlaceholder;
    property ReadOnly: Boolean read FReadOnly write SetReadOnly;
    property Password: Boolean read FPassword write SetPassword;
    property BorderRadius: Integer read GetBorderRadius write SetBorderRadius;
    // After every edit of the text.
    property OnChange: TNotifyEvent read FOnChange write FOnChange;
  end;

  TOvCheckBox = class(TOvControl)
  private
    FBox: JElement;
    FText: JElement;
    FCaption: String;
    FOnChange: TNotifyEvent;
    procedure HandleChange(Event: JEvent);
    procedure SetCaption(Value: String);
    function GetChecked: Boolean;
    procedure SetChecked(Value: Boolean);
  protected
    function CreateElement: JElement; override;
    procedure SetEnabled(Value: Boolean); override;
  public
    constructor Create(AOwner: TOvComponent); override;
  published
    property Caption: String read FCaption write SetCaption;
    property Checked: Boolean read GetChecked write SetChecked;
    // When the user ticks or clears the box.
    property OnChange: TNotifyEvent read FOnChange write FOnChange;
  end;

implementation

{ TOvButton }

constructor TOvButton.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Border.Radius := 5;
  Handle.className := 'TOvButton';
end;

function TOvButton.CreateElement: JElement;
begin
  Result := Document.createElement('button');
end;

procedure TOvButton.SetCaption(Value: String);
begin
  FCaption := Value;
  Handle.textContent := Value;
end;

{ TOvLabel }

constructor TOvLabel.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvLabel';
  Handle.style.setProperty('white-space', 'nowrap');
  Handle.style.setProperty('overflow', 'hidden');
end;

procedure TOvLabel.SetCaption(Value: String);
begin
  FCaption := Value;
  Handle.textContent := Value;
end;

procedure TOvLabel.SetWordWrap(Value: Boolean);
begin
  FWordWrap := Value;
  if Value then
    Handle.style.setProperty('white-space', 'normal')
  else
    Handle.style.setProperty('white-space', 'nowrap');
end;

{ TOvPanel }

constructor TOvPanel.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvPanel';
  Border.Radius := 5;
end;

function TOvPanel.GetBorderWidth: Integer;
begin
  Result := Border.Width;
end;

procedure TOvPanel.SetBorderWidth(Value: Integer);
begin
  Border.Width := Value;
end;

function TOvPanel.GetBorderColor: TColor;
begin
  Result := Border.Color;
end;

procedure TOvPanel.SetBorderColor(Value: TColor);
begin
  Border.Color := Value;
end;

{ TOvEditBox }

constructor TOvEditBox.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvEditBox';
  Handle.setAttribute('type', 'text');
  Border.Radius := 5;
  Handle.addEventListener('input', HandleInput);
end;

function TOvEditBox.CreateElement: JElement;
begin
  Result := Document.createElement('input');
end;

procedure TOvEditBox.HandleInput(Event: JEvent);
begin
  if Assigned(FOnChange) then
    FOnChange(Self);
end;

function TOvEditBox.GetText: String;
begin
  Result := Handle.value;
end;

procedure TOvEditBox.SetText(Value: String);
begin
  Handle.value := Value;
end;

procedure TOvEditBox.SetPlaceholder(Value: String);
begin
  FPlaceholder := Value;
  Handle.setAttribute('placeholder', Value);
end;

procedure TOvEditBox.SetReadOnly(Value: Boolean);
begin
  FReadOnly := Value;
  if Value then
    Handle.setAttribute('readonly', 'readonly')
  else
    Handle.removeAttribute('readonly');
end;

procedure TOvEditBox.SetPassword(Value: Boolean);
begin
  FPassword := Value;
  if Value then
    Handle.setAttribute('type', 'password')
  else
    Handle.setAttribute('type', 'text');
end;

{ TOvCheckBox }

function TOvCheckBox.CreateElement: JElement;
begin
  // A label around the box: a click on the text ticks the box too.
  Result := Document.createElement('label');
  FBox := Document.createElement('input');
  FBox.setAttribute('type', 'checkbox');
  FText := Document.createElement('span');
  Result.appendChild(FBox);
  Result.appendChild(FText);
end;

constructor TOvCheckBox.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  Handle.className := 'TOvCheckBox';
  Handle.style.setProperty('white-space', 'nowrap');
  FBox.addEventListener('change', HandleChange);
end;

procedure TOvCheckBox.HandleChange(Event: JEvent);
begin
  if Assigned(FOnChange) then
    FOnChange(Self);
end;

procedure TOvCheckBox.SetCaption(Value: String);
begin
  FCaption := Value;
  FText.textContent := Value;
end;

function TOvCheckBox.GetChecked: Boolean;
begin
  Result := FBox.checked;
end;

procedure TOvCheckBox.SetChecked(Value: Boolean);
begin
  FBox.checked := Value;
end;

procedure TOvCheckBox.SetEnabled(Value: Boolean);
begin
  inherited SetEnabled(Value);
  FBox.disabled := not Value;
end;

end.
