// Getters, setters and compute functions named by the attribute table: the plain model-data
// handlers (attrhandlers.cpp), the model statistics, objectives and scenarios (attrstats.cpp),
// solution quality (attrquality.cpp), the result scalars (attrresults.cpp), the per-object data
// and settings (attrvardata.cpp) and the solution vectors, bases, sensitivity and IIS
// (attrsolution.cpp). Where a handler's source is a subsystem that is not built yet, that
// subsystem's least version answers for it.
#pragma once

#include "env/attrs/attrtable.h"

namespace zelvon {

// Compute functions: the sixteen coefficient statistics and the solution-quality measures.
attrcomputesig attrcoefstats, attrsolquality;

// Model statistics, objectives and scenarios.
attrgetsig attrgetnumnlconstrs, attrgetnumnzs, attrgetdnumnzs, attrgetmodelsense, attrgetobjcon,
    attrgetismip, attrgetisqcp, attrgetisqp, attrgetisnlp, attrgetismultiobj, attrgetnumtagged,
    attrgetobjn, attrgetobjncon, attrgetobjnweight, attrgetobjnpriority, attrgetobjnreltol,
    attrgetobjnabstol, attrgetobjnname, attrgetnumobj, attrgetnumobjpasses, attrgetobjnpass,
    attrgetobjpassnitercount, attrgetobjpassnmipgap, attrgetobjpassnnodecount,
    attrgetobjpassnobjbound, attrgetobjpassnobjval, attrgetobjpassnopennodecount,
    attrgetobjpassnruntime, attrgetobjpassnstatus, attrgetobjpassnwork, attrgetscennlb,
    attrgetscennub, attrgetscennobj, attrgetscennrhs, attrgetscennname, attrgetscennx,
    attrgetscennobjbound, attrgetscennobjval, attrgetnumscenarios, attrgetfingerprint,
    attrgetobjnval;
attrsetsig attrsetmodelname, attrsetmodelsense, attrsetobjcon, attrsetobjn, attrsetobjncon,
    attrsetobjnweight, attrsetobjnpriority, attrsetobjnreltol, attrsetobjnabstol, attrsetobjnname,
    attrsetnumobj, attrsetscennlb, attrsetscennub, attrsetscennobj, attrsetscennrhs,
    attrsetscennname, attrsetnumscenarios;

// Solution quality.
attrgetsig attrgetpoolnmaxvio, attrgetpoolnboundvio, attrgetpoolnboundvioindex,
    attrgetpoolnboundviosum, attrgetpoolnconstrvio, attrgetpoolnconstrvioindex,
    attrgetpoolnconstrviosum, attrgetpoolnintvio, attrgetpoolnintvioindex, attrgetpoolnintviosum;

// Results of a solve.
attrgetsig attrgetbarstatus, attrgetprecrossoverstatus, attrgetstatus, attrgetconcurrentwinmethod,
    attrgetsolcount, attrgetconcurrentwinner, attrgetfirstsolnode, attrgetmemused,
    attrgetmaxmemused;

// Variable and constraint data.
attrgetsig attrgetlb, attrgetub, attrgetobj, attrgetstart, attrgetpstart, attrgetbranchpriority,
    attrgetvtag, attrgetpwlobjcvx, attrgetvarhintval, attrgetvarhintpri, attrgetpartition,
    attrgetpoolignore, attrgetnumstart, attrgetctag, attrgetrhs, attrgetdstart, attrgetlazy,
    attrgetqctag, attrgetgenconstrtype, attrgetgenconstrname, attrgetfuncpieces,
    attrgetfuncpieceerror, attrgetfuncpiecelength, attrgetfuncpieceratio, attrgetfuncnonlinear,
    attrgetnlcrhs, attrgetnlcsense, attrgetnlcname, attrgetnlctag, attrgetiislbforce,
    attrgetiisubforce, attrgetiisconstrforce, attrgetiissosforce, attrgetiisqconstrforce,
    attrgetiisgenconstrforce, attrgetiisnlconstrforce;
attrsetsig attrsetlb, attrsetub, attrsetobj, attrsetvtype, attrsetstart, attrsetpstart,
    attrsetbranchpriority, attrsetvtag, attrsetvarname, attrsetvarhintval, attrsetvarhintpri,
    attrsetpartition, attrsetpoolignore, attrsetnumstart, attrsetctag, attrsetrhs, attrsetdstart,
    attrsetsense, attrsetconstrname, attrsetlazy, attrsetqctag, attrsetqcrhs, attrsetqcsense,
    attrsetqcname, attrsetgenconstrname, attrsetfuncpieces, attrsetfuncpieceerror,
    attrsetfuncpiecelength, attrsetfuncpieceratio, attrsetfuncnonlinear, attrsetnlcrhs,
    attrsetnlcsense, attrsetnlcname, attrsetnlctag, attrsetiislbforce, attrsetiisubforce,
    attrsetiisconstrforce, attrsetiissosforce, attrsetiisqconstrforce, attrsetiisgenconstrforce,
    attrsetiisnlconstrforce;

// Solutions, bases, sensitivity and IIS.
attrgetsig attrgetiisminimal, attrgetinfeasvar, attrgetunbdvar, attrgetfarkasproof, attrgetx,
    attrgetpoolnx, attrgetxn, attrgetbarx, attrgetbarpi, attrgetprecrossoverx,
    attrgetprecrossoverpi, attrgetrc, attrgetslack, attrgetqcslack, attrgetpi, attrgetqcpi,
    attrgetnlcslack, attrgetvdualnorm, attrgetcdualnorm, attrgethasdualnorm, attrgetvbasis,
    attrgetcbasis, attrgetpoolnobjval, attrgetpoolobjval, attrgetkappa, attrgetkappaexact,
    attrgetn2kappa, attrgetsaobjlow, attrgetsaobjup, attrgetsalblow, attrgetsalbup, attrgetsaublow,
    attrgetsaubup, attrgetsarhslow, attrgetsarhsup, attrgetiislb, attrgetiisub, attrgetiisconstr,
    attrgetiissos, attrgetiisqconstr, attrgetiisgenconstr, attrgetiisnlconstr, attrgetfarkasdual,
    attrgetunbdray, attrgetvarprestat, attrgetprefixval;
attrsetsig attrsetvdualnorm, attrsetcdualnorm, attrsetvbasis, attrsetcbasis;

}  // namespace zelvon
