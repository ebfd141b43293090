{$I 'switches_self.inc'}
PrintLn('not run');
