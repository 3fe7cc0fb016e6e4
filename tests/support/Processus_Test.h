// How a test executable ends (platform code of the tests).
#pragma once

// Ends the process with `resultat` as its status once the tests have run. Under Wine the
// teardown of a process that loaded the Schannel backend and started Linux programs may never
// end, its libraries' unloading included: there the process ends at once, its output flushed.
int Processus_Termine(int resultat);
