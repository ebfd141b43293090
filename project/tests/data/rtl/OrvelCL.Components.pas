unit OrvelCL.Components;

interface

type
  TNotifyEvent = procedure(Sender: TObject);
  TColor = Integer;

  TOvComponent = class
  private
    FName: String;
    FLeft, FTop, FWidth, FHeight: Integer;
  published
    property Name: String read FName write FName;
    property Left: Integer read FLeft write FLeft;
    property Top: Integer read FTop write FTop;
    property Width: Integer read FWidth write FWidth;
    property Height: Integer read FHeight write FHeight;
  end;

  TOvControl = class(TOvComponent)
  private
    FVisible: Boolean;
    FOpacity: Integer;
    FColor: TColor;
    FStyleClass: String;
    FTag: Integer;
    FHint: String;
    FOnClick: TNotifyEvent;
  public
    property Hint: String read FHint write FHint;
  published
    property Visible: Boolean read FVisible write FVisible;
    property Opacity: Integer read FOpacity write FOpacity;
    property Color: TColor read FColor write FColor;
    property StyleClass: String read FStyleClass write FStyleClass;
    property Tag: Integer read FTag write FTag;
    property OnClick: TNotifyEvent read FOnClick write FOnClick;
  end;

  TOvForm = class(TOvControl)
  private
    FCaption: String;
    FZoom: Float;
    FOnCreate: TNotifyEvent;
  published
    property Caption: String read FCaption write FCaption;
    property Zoom: Float read FZoom write FZoom;
    property OnCreate: TNotifyEvent read FOnCreate write FOnCreate;
  end;

implementation

end.
