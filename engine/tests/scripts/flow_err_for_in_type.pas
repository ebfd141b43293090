for var i in Integer do ;
