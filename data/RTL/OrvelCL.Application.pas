unit OrvelCL.Application;

// The application object of a visual program and the register of its forms.
// Form units register their class; the build's form list says which forms
// are made at start and which one is shown first. Without that list every
// registered form is made, the first one shown.

interface

uses
  OrvelCL.System, OrvelCL.Components, OrvelCL.Forms;

type
  TFormRegistry = class
  private
    FNames: array of String;
    FClasses: array of TOvFormClass;
    FAutoNames: array of String;
    FAutoCreate: array of Boolean;
    FMainName: String;
  public
    // The form's unit file (a folder and the extension are ignored).
    procedure RegisterForm(const FileName: String; FormClass: TOvFormClass);
    procedure RegisterAutoCreate(const Name: String; AutoCreate, IsMainForm: Boolean);
    // The registered class of that form name (ignoring case), or nil.
    function FindFormClass(const Name: String): TOvFormClass;
    function FormCount: Integer;
    function FormName(Index: Integer): String;
  end;

  TApplication = class
  private
    FForms: array of TOvForm;
    FNames: array of String;
    FMainForm: TOvForm;
    FCurrentForm: TOvForm;
  public
    constructor Create;
    destructor Destroy; override;
    // Makes the forms to create at start and shows the main form.
    procedure RunApp;
    // The form of that name, made on first use; raises for an unknown name.
    function CreateForm(const Name: String): TOvForm;
    // Hides the form shown now and shows the named one.
    procedure ShowForm(const Name: String);
    function FormCount: Integer;
    function Form(Index: Integer): TOvForm;
    property MainForm: TOvForm read FMainForm;
    property CurrentForm: TOvForm read FCurrentForm;
  end;

function Forms: TFormRegistry;

implementation

var
  GForms: TFormRegistry;

function Forms: TFormRegistry;
begin
  if GForms = nil then
    GForms := TFormRegistry.Create;
  Result := GForms;
end;

// "src/Form1.pas" -> "Form1".
function BaseName(const FileName: String): String;
var
  p: Integer;
begin
  Result := FileName;
  p := LastDelimiter('/\', Result);
  if p > 0 then
    Result := Copy(Result, p + 1, Length(Result) - p);
  if SameText(Copy(Result, Length(Result) - 3, 4), '.pas') then
    Result := Copy(Result, 1, Length(Result) - 4);
end;

{ TFormRegistry }

procedure TFormRegistry.RegisterForm(const FileName: String; FormClass: TOvFormClass);
begin
  FNames.Add(BaseName(FileName));
  FClasses.Add(FormClass);
end;

procedure TFormRegistry.RegisterAutoCreate(const Name: String; AutoCreate, IsMainForm: Boolean);
begin
  FAutoNames.Add(Name);
  FAutoCreate.Add(AutoCreate);
  if IsMainForm then
    FMainName := Name;
end;

function TFormRegistry.FindFormClass(const Name: String): TOvFormClass;
var
  i: Integer;
begin
  for i := 0 to FNames.Length - 1 do
    if SameText(FNames[i], Name) then
      Exit(FClasses[i]);
  Result := nil;
end;

function TFormRegistry.FormCount: Integer;
begin
  Result := FNames.Length;
end;

function TFormRegistry.FormName(Index: Integer): String;
begin
  Result := FNames[Index];
end;

{ TApplication }

constructor TApplication.Create;
begin
  Document.body.style.setProperty('margin', '0');
end;

destructor TApplication.Destroy;
begin
  while FForms.Length > 0 do
  begin
    FForms[FForms.Length - 1].Free;
    FForms.Delete(FForms.Length - 1);
  end;
  inherited;
end;

function TApplication.CreateForm(const Name: String): TOvForm;
var
  i: Integer;
  FormClass: TOvFormClass;
begin
  for i := 0 to FNames.Length - 1 do
    if SameText(FNames[i], Name) then
      Exit(FForms[i]);
  FormClass := Forms.FindFormClass(Name);
  if FormClass = nil then
    raise Exception.Create('Form "' + Name + '" is not registered');
  Result := FormClass.Create(nil);
  Result.Name := Name;
  FForms.Add(Result);
  FNames.Add(Name);
end;

procedure TApplication.ShowForm(const Name: String);
var
  Next: TOvForm;
begin
  Next := CreateForm(Name);
  if Next = FCurrentForm then
    Exit;
  if FCurrentForm <> nil then
    FCurrentForm.Hide;
  FCurrentForm := Next;
  Next.Show;
end;

procedure TApplication.RunApp;
var
  i: Integer;
  MainName: String;
begin
  MainName := '';
  if GForms = nil then
    Exit;
  if GForms.FAutoNames.Length > 0 then
  begin
    for i := 0 to GForms.FAutoNames.Length - 1 do
      if GForms.FAutoCreate[i] then
      begin
        CreateForm(GForms.FAutoNames[i]);
        if MainName = '' then
          MainName := GForms.FAutoNames[i];
      end;
    if GForms.FMainName <> '' then
      MainName := GForms.FMainName;
  end
  else
    for i := 0 to GForms.FNames.Length - 1 do
    begin
      CreateForm(GForms.FNames[i]);
      if MainName = '' then
        MainName := GForms.FNames[i];
    end;
  if MainName <> '' then
  begin
    FMainForm := CreateForm(MainName);
    ShowForm(MainName);
  end;
end;

function TApplication.FormCount: Integer;
begin
  Result := FForms.Length;
end;

function TApplication.Form(Index: Integer): TOvForm;
begin
  Result := FForms[Index];
end;

end.
