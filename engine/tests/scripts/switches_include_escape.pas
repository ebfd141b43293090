// The file exists, one folder above the include folder.
{$I '../switches_conditional.pas'}
