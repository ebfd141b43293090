unit OrvelCL.System;

// The browser as the programs see it: the DOM classes the controls are built
// on, messages and console output (the timers are in OrvelCL.Timers).

interface

type
  TNotifyEvent = procedure(Sender: TObject);

  JEvent = class external 'Event'
    procedure preventDefault;
    procedure stopPropagation;
  end;

  JEventHandler = procedure(Event: JEvent);

  JCSSStyleDeclaration = class external 'CSSStyleDeclaration'
    procedure setProperty(Name, Value: String);
    procedure removeProperty(Name: String);
    function getPropertyValue(Name: String): String;
  end;

  JCanvasRenderingContext2D = class external 'CanvasRenderingContext2D'
    fillStyle: String;
    strokeStyle: String;
    lineWidth: Float;
    font: String;
    procedure beginPath;
    procedure closePath;
    procedure moveTo(X, Y: Float);
    procedure lineTo(X, Y: Float);
    procedure arc(X, Y, Radius, StartAngle, EndAngle: Float);
    procedure rect(X, Y, Width, Height: Float);
    procedure stroke;
    procedure fill;
    procedure fillRect(X, Y, Width, Height: Float);
    procedure strokeRect(X, Y, Width, Height: Float);
    procedure clearRect(X, Y, Width, Height: Float);
    procedure fillText(Text: String; X, Y: Float);
  end;

  // One class for every element the controls make: the members of the
  // input, image and canvas elements are declared here too.
  JElement = class external 'HTMLElement'
    id: String;
    className: String;
    textContent: String;
    innerHTML: String;
    title: String;
    value: String;
    checked: Boolean;
    disabled: Boolean;
    src: String;
    width: Integer;
    height: Integer;
    style: JCSSStyleDeclaration;
    parentNode: JElement;
    function appendChild(Child: JElement): JElement;
    function removeChild(Child: JElement): JElement;
    procedure setAttribute(Name, Value: String);
    procedure removeAttribute(Name: String);
    procedure addEventListener(EventType: String; Handler: JEventHandler);
    function getContext(ContextId: String): JCanvasRenderingContext2D;
    procedure focus;
  end;

  JDocument = class external 'Document'
    body: JElement;
    title: String;
    function createElement(TagName: String): JElement;
    function getElementById(Id: String): JElement;
  end;

function Document: JDocument;

// A message box of the browser.
procedure ShowMessage(const Text: String);
// A line on the browser's console.
procedure WriteLn(const Text: Variant);

implementation

function Document: JDocument;
begin
  asm @Result = document; end;
end;

procedure ShowMessage(const Text: String);
begin
  asm window.alert(@Text); end;
end;

procedure WriteLn(const Text: Variant);
begin
  asm console.log(@Text); end;
end;

end.
