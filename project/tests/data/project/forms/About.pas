unit About;

interface

uses OrvelCL.Forms;

type
  TAbout = class(TOvForm)
  end;

implementation

end.
