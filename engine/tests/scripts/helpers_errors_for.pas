type TH = helper Integer
end;
