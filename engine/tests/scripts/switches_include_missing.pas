PrintLn('not run');
{$I 'switches_missing.inc'}
