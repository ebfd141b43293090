unit CycleB;
interface
uses CycleA;
implementation
end.
