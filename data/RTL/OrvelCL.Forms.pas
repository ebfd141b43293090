unit OrvelCL.Forms;

// A form: the page-sized control that holds a designed set of components.
// The designer's creation code runs in InitializeObject, the form's own
// setting-up in InitializeForm, then OnCreate.

interface

uses
  OrvelCL.System, OrvelCL.Graphics, OrvelCL.Components;

type
  TOvForm = class(TOvControl)
  private
    FCaption: String;
    FOnCreate: TNotifyEvent;
    FOnShow: TNotifyEvent;
    FOnHide: TNotifyEvent;
    FOnResize: TNotifyEvent;
    procedure SetCaption(Value: String);
  protected
    procedure InitializeForm; virtual;
    procedure InitializeObject; virtual;
    procedure Resize; virtual;
    procedure BoundsChanged; override;
  public
    constructor Create(AOwner: TOvComponent); override;
    procedure Show;
    procedure Hide;
  published
    // The page title while the form is shown.
    property Caption: String read FCaption write SetCaption;
    property OnCreate: TNotifyEvent read FOnCreate write FOnCreate;
    property OnShow: TNotifyEvent read FOnShow write FOnShow;
    property OnHide: TNotifyEvent read FOnHide write FOnHide;
    property OnResize: TNotifyEvent read FOnResize write FOnResize;
  end;

  TOvFormClass = class of TOvForm;

implementation

constructor TOvForm.Create(AOwner: TOvComponent);
begin
  inherited Create(AOwner);
  // The whole page unless the design gives the form a size.
  Handle.style.setProperty('width', '100%');
  Handle.style.setProperty('height', '100%');
  Handle.style.setProperty('overflow', 'auto');
  Handle.className := 'TOvForm';
  Visible := False;
  InitializeObject;
  InitializeForm;
  if Assigned(FOnCreate) then
    FOnCreate(Self);
end;

procedure TOvForm.InitializeForm;
begin
end;

procedure TOvForm.InitializeObject;
begin
end;

procedure TOvForm.Resize;
begin
  if Assigned(FOnResize) then
    FOnResize(Self);
end;

procedure TOvForm.BoundsChanged;
begin
  Resize;
end;

procedure TOvForm.SetCaption(Value: String);
begin
  FCaption := Value;
  if Visible then
    Document.title := Value;
end;

procedure TOvForm.Show;
begin
  Visible := True;
  if FCaption <> '' then
    Document.title := FCaption;
  if Assigned(FOnShow) then
    FOnShow(Self);
end;

procedure TOvForm.Hide;
begin
  Visible := False;
  if Assigned(FOnHide) then
    FOnHide(Self);
end;

end.
