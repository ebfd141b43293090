unit CycleA;
interface
uses CycleB;
implementation
end.
