// Registration of the application core's own classes in the factory tables.
#pragma once

void RegisterFrameworkClasses();
