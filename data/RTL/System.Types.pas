unit System.Types;

// Plain geometry records shared by the graphics and control units.

interface

type
  TPoint = record
    X, Y: Integer;
  end;

  TSize = record
    Width, Height: Integer;
  end;

  TRect = record
    Left, Top, Right, Bottom: Integer;
  end;

function Point(X, Y: Integer): TPoint;
function Size(Width, Height: Integer): TSize;
function Rect(Left, Top, Right, Bottom: Integer): TRect;
function RectWidth(const R: TRect): Integer;
function RectHeight(const R: TRect): Integer;
function PtInRect(const R: TRect; const P: TPoint): Boolean;

implementation

function Point(X, Y: Integer): TPoint;
begin
  Result.X := X;
  Result.Y := Y;
end;

function Size(Width, Height: Integer): TSize;
begin
  Result.Width := Width;
  Result.Height := Height;
end;

function Rect(Left, Top, Right, Bottom: Integer): TRect;
begin
  Result.Left := Left;
  Result.Top := Top;
  Result.Right := Right;
  Result.Bottom := Bottom;
end;

function RectWidth(const R: TRect): Integer;
begin
  Result := R.Right - R.Left;
end;

function RectHeight(const R: TRect): Integer;
begin
  Result := R.Bottom - R.Top;
end;

function PtInRect(const R: TRect; const P: TPoint): Boolean;
begin
  Result := (P.X >= R.Left) and (P.X < R.Right) and (P.Y >= R.Top) and (P.Y < R.Bottom);
end;

end.
