type TAccount = class
  Balance: Integer;
  procedure Withdraw(amount: Integer); virtual;
  function Describe: String; deprecated 'use ToString';
end;
type TSafe = class(TAccount)
  procedure Withdraw(amount: Integer); override;
end;
procedure TAccount.Withdraw(amount: Integer);
require
  amount > 0;
  amount <= Balance : 'not enough';
begin
  Balance -= amount;
ensure
  Balance = old Balance - amount;
end;
function TAccount.Describe: String;
begin
  Result := IntToStr(Balance);
end;
procedure TSafe.Withdraw(amount: Integer);
begin
  PrintLn('safe');
  inherited;
end;
var a: TAccount := TSafe.Create;
a.Balance := 10;
a.Withdraw(3);
PrintLn(a.Describe);
try
  a.Withdraw(20);
except
  on e: Exception do PrintLn(e.Message);
end;
try
  a.Withdraw(0);
except
  on e: Exception do PrintLn(e.Message);
end;
